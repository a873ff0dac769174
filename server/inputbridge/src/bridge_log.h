// The bridge's diagnostics: an spdlog set-up made once per process and the bridge's two loggers.
#pragma once

#include <spdlog/logger.h>

#include <memory>

// Logger names, which are the records' targets and the names SPDLOG_LEVEL filters by.
inline constexpr const char *k_log_bridge = "inputbridge";
inline constexpr const char *k_log_simulate = "inputbridge::simulate";

// Installs the bridge's loggers unless this process already has one named "inputbridge".
// Runs at most once per process; later calls do nothing.
void bridge_log_setup();

// The named logger, or null when none is installed (records are then dropped).
std::shared_ptr<spdlog::logger> bridge_log(const char *name);

// Writes one record on the named logger, if it is installed.
template <typename... Args>
void bridge_log_write(const char *name, spdlog::level::level_enum level,
                      spdlog::format_string_t<Args...> fmt, Args &&...args)
{
    if (auto logger = bridge_log(name))
        logger->log(level, fmt, std::forward<Args>(args)...);
}
