// Line logger: formats one line per message and hands it to the file, the console and the system log.
#include "core/zu_logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "host/host.h"

// The current logger. zu_logger_init sets it only after every step succeeded, so a failed init
// leaves it as it was; zu_logger_destroy clears it only while it still points at the logger being
// destroyed.
zu_logger *g_logger = nullptr;

namespace {

// Indexed by the zu_log_level value, from ZU_LOG_TRACE (0) to "TRACE" up to ZU_LOG_OFF (6) to
// "OFF", so this order must follow the enum.
constexpr const char *k_level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"};

// Creates the log file's own directory (one level only; start-up creates deeper ones).
void make_parent_dir(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return;
    // Only the last folder of the path is made: "/var/log/zu/server.log" makes "/var/log/zu". The
    // result is not checked; a folder that still cannot be used shows when fopen fails right
    // after.
    mkdir(std::string(path, slash).c_str(), 0755);
}

// Shifts path.(N-1) to path.N, ..., path to path.1 and reopens a fresh path. The names are built
// whole, whatever the path's length.
void rotate(zu_logger *logger)
{
    fclose(logger->stream);
    logger->stream = nullptr;
    const std::string base = logger->file;
    // Runs from the highest number down so that each rename goes to a name already moved away:
    // with 3 backups, log.2 becomes log.3, log.1 becomes log.2, then log becomes log.1. A name
    // that does not exist yet only makes its rename fail.
    for (int i = logger->max_backup_files - 1; i >= 0; --i) {
        std::string from = i == 0 ? base : base + "." + std::to_string(i);
        rename(from.c_str(), (base + "." + std::to_string(i + 1)).c_str());
    }
    // The fresh file is opened unbuffered like the first one, so each line reaches the disk as it
    // is written.
    logger->stream = fopen(logger->file, "a");
    if (logger->stream != nullptr)
        setvbuf(logger->stream, nullptr, _IONBF, 0);
}

void write_file(zu_logger *logger, const char *line)
{
    struct stat st;
    // The size on disk is checked before each line, so the line that crosses the limit still goes
    // to the old file. With a limit of 1000, a file of 990 bytes takes a 50-byte line (1040
    // bytes), and the next line rotates it.
    if (logger->file != nullptr && stat(logger->file, &st) == 0 &&
        static_cast<uint64_t>(st.st_size) >= logger->max_file_size)
        rotate(logger);
    // A rotation whose reopen failed leaves no stream; lines then go only to the console and the
    // system log.
    if (logger->stream == nullptr)
        return;
    if (fputs(line, logger->stream) == EOF) {
        // Only the latest reason is kept, and the one before it is freed.
        free(logger->last_error);
        logger->last_error = strdup(strerror(errno));
    }
    fflush(logger->stream);
}

}  // namespace

zu_logger *zu_logger_init(const zu_logger_settings *settings)
{
    if (settings == nullptr)
        return nullptr;
    // Zero-initialised, so stream, file and last_error start null. Because of nothrow, a failed
    // allocation returns null here.
    auto *logger = new (std::nothrow) zu_logger{};
    if (logger == nullptr)
        return nullptr;
    logger->level = settings->level;
    logger->use_console = settings->use_console;
    logger->use_system_log = settings->use_system_log;
    logger->max_file_size = settings->max_file_size;
    logger->max_backup_files = settings->max_backup_files;
    if (settings->file != nullptr) {
        logger->file = strdup(settings->file);
        if (logger->file == nullptr) {
            delete logger;
            return nullptr;
        }
        make_parent_dir(logger->file);
        logger->stream = fopen(logger->file, "a");
        if (logger->stream == nullptr) {
            free(logger->file);
            delete logger;
            return nullptr;
        }
        setvbuf(logger->stream, nullptr, _IONBF, 0);
    }
    g_logger = logger;
    return logger;
}

void zu_logger_destroy(zu_logger *logger)
{
    if (logger == nullptr)
        return;
    if (g_logger == logger)
        g_logger = nullptr;
    if (logger->stream != nullptr)
        fclose(logger->stream);
    free(logger->last_error);
    free(logger->file);
    delete logger;
}

void zu_logger_set_level(zu_logger *logger, zu_log_level level)
{
    if (logger != nullptr)
        logger->level = level;
}

const char *zu_logger_level_name(zu_log_level level)
{
    // A level above OFF gets "UNKNOWN" instead of reading past the table.
    return level <= ZU_LOG_OFF ? k_level_names[level] : "UNKNOWN";
}

void zu_logger_log(zu_logger *logger, zu_log_level level, const char * /*file*/, int32_t /*line*/,
                   const char * /*func*/, const char *fmt, ...)
{
    // Uses the same filter as ZU_LOG for callers that come here directly. OFF is never written,
    // even when the logger is set to TRACE.
    if (level == ZU_LOG_OFF || logger == nullptr || fmt == nullptr || logger->level > level)
        return;
    char message[8192];
    va_list args;
    va_start(args, fmt);
    // A message longer than 8191 bytes is cut. The line buffer leaves room for the stamp and the
    // level in front of it.
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);

    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    // The reentrant form, because several threads log.
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    char line[16384];
    snprintf(line, sizeof line, "[%s] [%s] %s\n", stamp, zu_logger_level_name(level), message);

    // The lock is taken only after formatting, so threads format side by side. It keeps one
    // thread's rotation and writes apart from another's.
    std::lock_guard<std::mutex> hold(logger->lock);
    if (logger->stream != nullptr)
        write_file(logger, line);
    if (logger->use_console != 0) {
        fputs(line, stdout);
        fflush(stdout);
    }
    // The system log gets the bare message, with the level passed on its own.
    if (logger->use_system_log != 0)
        host_system_log(level, message);
}
