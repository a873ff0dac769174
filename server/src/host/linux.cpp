// Host seam on Linux: /proc for the executable and the neighbour table, AF_PACKET link addresses,
// X resources (or on Wayland GNOME's display configuration) for the display scale, syslog(3) as the
// system log, pipe2 and the TCP_KEEP* options.
#include "host/host.h"

#include "host/mutter_display_scale.h"
#include "inputbridge.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

struct ifaddrs_deleter {
    void operator()(ifaddrs *list) const noexcept { freeifaddrs(list); }
};
struct display_closer {
    void operator()(Display *dpy) const noexcept { XCloseDisplay(dpy); }
};
struct xrm_destroyer {
    void operator()(_XrmHashBucketRec *db) const noexcept { XrmDestroyDatabase(db); }
};

int syslog_priority(zu_log_level level)
{
    switch (level) {
    case ZU_LOG_TRACE:
    case ZU_LOG_DEBUG: return LOG_DEBUG;
    case ZU_LOG_INFO: return LOG_INFO;
    case ZU_LOG_ERROR: return LOG_ERR;
    case ZU_LOG_FATAL: return LOG_CRIT;
    default: return LOG_NOTICE;
    }
}

}  // namespace

int host_executable_path(char *buf, uint32_t size)
{
    if (buf == nullptr || size == 0)
        return -1;
    ssize_t len = readlink("/proc/self/exe", buf, size);
    if (len < 0 || static_cast<uint32_t>(len) >= size)
        return -1;
    buf[len] = '\0';
    return 0;
}

bool host_link_addresses(std::vector<std::array<uint8_t, 6>> &out)
{
    ifaddrs *raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return false;
    std::unique_ptr<ifaddrs, ifaddrs_deleter> list(raw);
    for (const ifaddrs *entry = raw; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0 ||
            entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        std::array<uint8_t, 6> mac;
        memcpy(mac.data(), link->sll_addr, mac.size());
        out.push_back(mac);
    }
    return true;
}

static float x_resources_scale()
{
    std::unique_ptr<Display, display_closer> dpy(XOpenDisplay(nullptr));
    if (!dpy)
        return 0.0f;
    const char *resources = XResourceManagerString(dpy.get());
    if (resources == nullptr)
        return 0.0f;
    XrmInitialize();
    std::unique_ptr<_XrmHashBucketRec, xrm_destroyer> db(XrmGetStringDatabase(resources));
    char *type = nullptr;
    XrmValue value{};
    if (!db || !XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) || value.addr == nullptr)
        return 0.0f;
    return static_cast<float>(strtod(value.addr, nullptr) / 96.0);
}

// On Wayland the scale is read once, at start-up (the first call), since it takes a D-Bus call and
// later calls come from the network loop.
float host_display_scale()
{
    if (std::strcmp(selected_backend(), "x11") == 0)
        return x_resources_scale();
    static const float wayland_scale = mutter_display_scale();
    return wayland_scale;
}

// Started outside a desktop session (a system service, a text console), the server sees neither.
bool host_has_display()
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value != nullptr && *value != '\0')
            return true;
    return false;
}

void host_system_log(zu_log_level level, const char *message)
{
    syslog(syslog_priority(level), "%s", message);
}

const char *host_app_subdir()
{
    return ".local/share/Norvane";
}

const char *host_power_command(host_power_action action)
{
    switch (action) {
    case HOST_POWER_OFF: return "shutdown -h now";
    case HOST_RESTART: return "shutdown -r now";
    default: return "systemctl suspend";
    }
}

uint32_t host_shortcut_modifier_key()
{
    return 61;  // Control
}

int host_pipe(int fds[2])
{
    return pipe2(fds, O_NONBLOCK | O_CLOEXEC);
}

void host_tcp_keepalive(int fd, int idle_seconds, int interval_seconds, int probes)
{
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// An entry whose flags are 0x0 is incomplete (the peer never answered), and a zero address is no
// address at all.
std::string host_neighbour_address(const std::string &ipv4)
{
    std::ifstream table("/proc/net/arp");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, hardware;
        if (fields >> address >> type >> flags >> hardware && address == ipv4 && flags != "0x0" &&
            hardware != "00:00:00:00:00:00")
            return hardware;
    }
    return "";
}
