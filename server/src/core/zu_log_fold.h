// Lines a peer on the network can cause again and again (a refused frame, a forged datagram, a
// phone that keeps asking) are folded, so that no peer can fill the log and rotate the user's earlier
// lines away: for one peer and one place in the code the first line is written, then at most one a
// minute, which says how many were left out since: "... (N more like this from A)".
// Any thread.
#pragma once

#include <cstdint>

#include "core/zu_logger.h"

// Logs like ZU_LOG, folded per (peer, place); `peer` is the peer's address as text.
#define ZU_LOG_FOLDED(msg_level, peer, ...)                                                              \
    do {                                                                                             \
        zu_logger *zu_log_target_ = g_logger;                                                        \
        if (zu_log_target_ != nullptr && zu_log_target_->level <= (msg_level))                           \
            zu_log_folded(zu_log_target_, (msg_level), (peer), __FILE__, __LINE__, __func__, __VA_ARGS__); \
    } while (0)

void zu_log_folded(zu_logger *logger, zu_log_level level, const char *peer, const char *file, int32_t line,
                   const char *func, const char *fmt, ...) __attribute__((format(printf, 7, 8)));
// Forgets every fold, and sets how long a place stays folded (a minute; tests shorten it).
void zu_log_fold_reset(int32_t fold_seconds = 60);
