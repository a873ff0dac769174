// Host seam on macOS: dyld for the executable, AF_LINK link addresses, the main display's mode for
// the display scale, the unified system log.
#include "host/host.h"

#import <ApplicationServices/ApplicationServices.h>
#include <ifaddrs.h>
#include <mach-o/dyld.h>
#include <net/if.h>
#include <net/if_dl.h>
#include <os/log.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace {

struct ifaddrs_deleter {
    void operator()(ifaddrs *list) const noexcept { freeifaddrs(list); }
};
struct display_mode_releaser {
    void operator()(CGDisplayModeRef mode) const noexcept { CGDisplayModeRelease(mode); }
};

os_log_type_t log_type(zu_log_level level)
{
    switch (level) {
    case ZU_LOG_TRACE:
    case ZU_LOG_DEBUG: return OS_LOG_TYPE_DEBUG;
    case ZU_LOG_INFO: return OS_LOG_TYPE_INFO;
    case ZU_LOG_ERROR: return OS_LOG_TYPE_ERROR;
    case ZU_LOG_FATAL: return OS_LOG_TYPE_FAULT;
    default: return OS_LOG_TYPE_DEFAULT;
    }
}

}  // namespace

int host_executable_path(char *buf, uint32_t size)
{
    if (buf == nullptr || size == 0)
        return -1;
    return _NSGetExecutablePath(buf, &size) == 0 ? 0 : -1;
}

bool host_link_addresses(std::vector<std::array<uint8_t, 6>> &out)
{
    ifaddrs *raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return false;
    std::unique_ptr<ifaddrs, ifaddrs_deleter> list(raw);
    for (const ifaddrs *entry = raw; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0 ||
            entry->ifa_addr->sa_family != AF_LINK)
            continue;
        const auto *link = reinterpret_cast<const sockaddr_dl *>(entry->ifa_addr);
        if (link->sdl_alen != 6)
            continue;
        std::array<uint8_t, 6> mac;
        memcpy(mac.data(), LLADDR(link), mac.size());
        out.push_back(mac);
    }
    return true;
}

// Pixels per point of the main display's current mode: 2 on a Retina display at its default size.
float host_display_scale()
{
    std::unique_ptr<std::remove_pointer_t<CGDisplayModeRef>, display_mode_releaser> mode(CGDisplayCopyDisplayMode(CGMainDisplayID()));
    if (!mode)
        return 0.0f;
    auto points = static_cast<float>(CGDisplayModeGetWidth(mode.get()));
    auto pixels = static_cast<float>(CGDisplayModeGetPixelWidth(mode.get()));
    return points == 0.0f ? 0.0f : pixels / points;
}

// The message alone: the system log stamps time and type itself.
void host_system_log(zu_log_level level, const char *message)
{
    os_log_type_t type = log_type(level);
    if (os_log_type_enabled(OS_LOG_DEFAULT, type))
        os_log_with_type(OS_LOG_DEFAULT, type, "%{public}s", message);
}

const char *host_app_subdir()
{
    return "Library/Norvane";
}

const char *host_power_command(host_power_action action)
{
    switch (action) {
    case HOST_POWER_OFF: return "shutdown -h now";
    case HOST_RESTART: return "shutdown -r now";
    default: return "pmset sleepnow";
    }
}

uint32_t host_shortcut_modifier_key()
{
    return 187;  // Meta, the Command key
}
