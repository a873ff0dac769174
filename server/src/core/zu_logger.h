// Line logger with three destinations: a size-rotated file, standard output and the system log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

enum zu_log_level : uint32_t {
    ZU_LOG_TRACE = 0,
    ZU_LOG_DEBUG = 1,
    ZU_LOG_INFO = 2,
    ZU_LOG_WARN = 3,
    ZU_LOG_ERROR = 4,
    ZU_LOG_FATAL = 5,
    ZU_LOG_OFF = 6,
};

struct zu_logger_settings {
    zu_log_level level;
    const char *file;  // none: no file output
    int32_t use_console;
    int32_t use_system_log;
    uint64_t max_file_size;
    int32_t max_backup_files;
};

struct zu_logger {
    zu_log_level level;
    char *file;  // own copy of the path, or none
    int32_t use_console;
    int32_t use_system_log;
    uint64_t max_file_size;
    int32_t max_backup_files;
    FILE *stream;      // open log file, or none
    char *last_error;  // reason of the last failed file write, or none
    // The main thread and the discovery thread both log; this keeps a rotation from racing a write.
    std::mutex lock;
};

// The current logger, or none; logging through none is dropped.
extern zu_logger *g_logger;

// Creates a logger and makes it the current one. None for no settings, no memory or a file that
// cannot be opened for appending.
zu_logger *zu_logger_init(const zu_logger_settings *settings);
// Closes and frees the logger; clears g_logger when it is the current one. Accepts none.
void zu_logger_destroy(zu_logger *logger);
void zu_logger_set_level(zu_logger *logger, zu_log_level level);
// "TRACE" ... "OFF", or "UNKNOWN" above OFF.
const char *zu_logger_level_name(zu_log_level level);
void zu_logger_log(zu_logger *logger, zu_log_level level, const char *file, int32_t line,
                   const char *func, const char *fmt, ...) __attribute__((format(printf, 6, 7)));

// Logs through g_logger; the arguments are not evaluated when the level is filtered out.
#define ZU_LOG(msg_level, ...)                                                                    \
    do {                                                                                      \
        zu_logger *zu_log_target_ = g_logger;                                                 \
        if (zu_log_target_ != nullptr && zu_log_target_->level <= (msg_level))                    \
            zu_logger_log(zu_log_target_, (msg_level), __FILE__, __LINE__, __func__, __VA_ARGS__); \
    } while (0)
