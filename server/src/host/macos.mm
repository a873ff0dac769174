// Host seam on macOS: dyld for the executable, AF_LINK link addresses, the routing table's ARP
// entries for the neighbours, the main display's mode for the display scale, the unified system log,
// pipe and fcntl for pipes.
#include "host/host.h"

#import <ApplicationServices/ApplicationServices.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mach-o/dyld.h>
#include <net/if.h>
#include <net/if_dl.h>
#include <net/route.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <os/log.h>
#include <sys/socket.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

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

// A socket address in a routing message takes its length rounded up to 4 bytes (none takes 4).
size_t rounded_sockaddr_length(const char *at)
{
    const size_t length = static_cast<uint8_t>(at[0]);
    return length > 0 ? 1 + ((length - 1) | (sizeof(uint32_t) - 1)) : sizeof(uint32_t);
}

// The routing table's link-layer entries: one message each, an rt_msghdr followed by the peer's
// IPv4 address and its link-level address.
std::vector<char> arp_entries()
{
    int mib[] = {CTL_NET, PF_ROUTE, 0, AF_INET, NET_RT_FLAGS, RTF_LLINFO};
    size_t size = 0;
    if (sysctl(mib, 6, nullptr, &size, nullptr, 0) != 0)
        return {};
    std::vector<char> entries(size);
    if (sysctl(mib, 6, entries.data(), &size, nullptr, 0) != 0)
        return {};
    entries.resize(size);
    return entries;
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

// The window server is there for every process of a logged-in user.
bool host_has_display()
{
    return true;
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

int host_pipe(int fds[2])
{
    if (pipe(fds) != 0)
        return -1;
    for (int i = 0; i < 2; ++i) {
        if (fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK) != 0 ||
            fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            close(fds[0]);
            close(fds[1]);
            return -1;
        }
    }
    return 0;
}

// TCP_KEEPALIVE is macOS's name for the idle time.
void host_tcp_keepalive(int fd, int idle_seconds, int interval_seconds, int probes)
{
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPALIVE, &idle_seconds, sizeof idle_seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

std::string host_neighbour_address(const std::string &ipv4)
{
    in_addr wanted{};
    if (inet_pton(AF_INET, ipv4.c_str(), &wanted) != 1)
        return "";
    const std::vector<char> entries = arp_entries();
    for (size_t at = 0; at + sizeof(rt_msghdr) <= entries.size();) {
        const auto *message = reinterpret_cast<const rt_msghdr *>(entries.data() + at);
        if (message->rtm_msglen == 0 || at + message->rtm_msglen > entries.size())
            break;
        const char *peer = entries.data() + at + sizeof(rt_msghdr);
        const auto *link = reinterpret_cast<const sockaddr_dl *>(peer + rounded_sockaddr_length(peer));
        at += message->rtm_msglen;
        if (reinterpret_cast<const sockaddr_in *>(peer)->sin_addr.s_addr != wanted.s_addr || link->sdl_alen != 6)
            continue;
        const auto *mac = reinterpret_cast<const uint8_t *>(LLADDR(link));
        if (std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; }))
            continue;
        char text[18];
        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return text;
    }
    return "";
}
