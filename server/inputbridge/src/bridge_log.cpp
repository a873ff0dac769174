// The bridge's diagnostics: an spdlog set-up made once per process and the bridge's two loggers.
#include "bridge_log.h"

#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// SPDLOG_COLOR: "always", "never", anything else (or unset) colours only a terminal.
spdlog::color_mode color_mode_from_env()
{
    const char *style = std::getenv("SPDLOG_COLOR");
    if (style != nullptr && std::strcmp(style, "always") == 0)
        return spdlog::color_mode::always;
    if (style != nullptr && std::strcmp(style, "never") == 0)
        return spdlog::color_mode::never;
    return spdlog::color_mode::automatic;
}

void install_loggers()
{
    if (spdlog::get(k_log_bridge))
        return;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from_env());
    // RFC 3339 in UTC with milliseconds, then level and target.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n] %v", spdlog::pattern_time_type::utc));
    for (const char *name : {k_log_bridge, k_log_simulate}) {
        auto logger = std::make_shared<spdlog::logger>(name, sink);
        logger->set_level(spdlog::level::err);
        spdlog::register_logger(logger);
    }
    if (std::getenv("SPDLOG_LEVEL") != nullptr)
        spdlog::cfg::load_env_levels();
}

} // namespace

void bridge_log_setup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            install_loggers();
        } catch (...) {
            // Without diagnostics the bridge still works; there is nowhere to report this.
        }
    });
}

std::shared_ptr<spdlog::logger> bridge_log(const char *name)
{
    return spdlog::get(name);
}
