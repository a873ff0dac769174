// Folding of repeated lines per peer and place: a bounded table of when each was last written and
// how many were left out since.
#include "core/zu_log_fold.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace {

// Enough for every peer a LAN holds; beyond it the oldest folds are forgotten (a line may then be
// written again sooner, never lost).
constexpr size_t k_max_folds = 4096;

struct fold {
    time_t written;
    uint64_t left_out;
};

struct fold_table {
    std::mutex mutex;
    time_t fold_seconds = 60;
    std::map<std::tuple<std::string, const char *, int32_t>, fold> folds;  // (peer, file, line) -> fold
};

fold_table g_folds;

// Folds past their minute say nothing more and can go.
void make_room(time_t now)
{
    std::erase_if(g_folds.folds, [now](const auto &entry) { return now - entry.second.written >= g_folds.fold_seconds; });
    if (g_folds.folds.size() >= k_max_folds)
        g_folds.folds.clear();
}

// Whether the line is written now, and how many like it were left out before it.
bool take_turn(const char *peer, const char *file, int32_t line, uint64_t &left_out)
{
    time_t now = time(nullptr);
    std::lock_guard lock(g_folds.mutex);
    auto key = std::make_tuple(std::string(peer != nullptr ? peer : ""), file, line);
    auto it = g_folds.folds.find(key);
    if (it != g_folds.folds.end() && now - it->second.written < g_folds.fold_seconds) {
        ++it->second.left_out;
        return false;
    }
    left_out = it != g_folds.folds.end() ? it->second.left_out : 0;
    if (it == g_folds.folds.end() && g_folds.folds.size() >= k_max_folds)
        make_room(now);
    g_folds.folds[key] = fold{now, 0};
    return true;
}

}  // namespace

void zu_log_folded(zu_logger *logger, zu_log_level level, const char *peer, const char *file, int32_t line,
                   const char *func, const char *fmt, ...)
{
    uint64_t left_out = 0;
    if (!take_turn(peer, file, line, left_out))
        return;
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    if (left_out == 0)
        zu_logger_log(logger, level, file, line, func, "%s", message);
    else
        zu_logger_log(logger, level, file, line, func, "%s (%llu more like this from %s)", message,
                      static_cast<unsigned long long>(left_out), peer);
}

void zu_log_fold_reset(int32_t fold_seconds)
{
    std::lock_guard lock(g_folds.mutex);
    g_folds.folds.clear();
    g_folds.fold_seconds = fold_seconds;
}
