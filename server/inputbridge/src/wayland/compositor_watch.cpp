// The watch thread, which ends with the process, and what it reports; and the watch of a bus name:
// a bus connection of its own (sd-bus connections belong to one thread), a match on
// NameOwnerChanged for the one name, and a poll that also wakes for the process's end.
#include "compositor_watch.h"

#include "active_watch.h"
#include "bridge_log.h"
#include "dbus_call.h"
#include "watch_thread.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> g_present{true};
std::atomic<uint64_t> g_departures{0};
std::atomic<bool> g_watched{false};

// Written before the thread starts.
std::string g_what;
std::string g_how;

int on_owner_changed(sd_bus_message *m, void *, sd_bus_error *)
{
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) >= 0 && new_owner != nullptr)
        compositor_watch_set(*new_owner != '\0');
    return 0;
}

// Handles what arrived, then sleeps until the bus or `stop_fd` has something. False at the end.
bool serve(sd_bus *bus, int stop_fd)
{
    int r = 0;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0)
        return false;
    uint64_t usec = UINT64_MAX;
    sd_bus_get_timeout(bus, &usec);
    int timeout_ms = usec == UINT64_MAX ? -1 : 1000; // a pending call's deadline: look again soon
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR)
        return false;
    return (fds[1].revents & POLLIN) == 0;
}

void follow_name(const std::string &name, int stop_fd)
{
    std::string reason;
    bus_ptr bus = bus_open_session(reason);
    if (!bus)
        return;
    std::string rule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                       "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + name + "'";
    sd_bus_slot *slot = nullptr;
    if (sd_bus_add_match(bus.get(), &slot, rule.c_str(), on_owner_changed, nullptr) < 0)
        return;
    slot_ptr match(slot);
    // Asked after the match is in place, so that no change falls between.
    auto reply = bus_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", reason, "s", name.c_str());
    int has_owner = 1;
    if (reply)
        sd_bus_message_read(reply.get(), "b", &has_owner);
    compositor_watch_begin(has_owner != 0);
    while (serve(bus.get(), stop_fd)) {
    }
    compositor_watch_end();
}

} // namespace

void compositor_watch_run(std::string what, std::string how, std::function<void(int stop_fd)> follow)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        bridge_log_setup(); // made before the thread's owner, so it is still there when that ends
        g_what = std::move(what);
        g_how = std::move(how);
        static watch_thread thread;
        thread.start(std::move(follow));
    });
}

void compositor_watch_start(const char *name, const char *what)
{
    compositor_watch_run(what, "the compositor left the session bus",
                         [name = std::string(name)](int stop_fd) { follow_name(name, stop_fd); });
}

void compositor_watch_begin(bool present)
{
    g_present = present;
    g_watched = true;
}

void compositor_watch_set(bool present)
{
    if (g_present.exchange(present) == present)
        return;
    if (!present) {
        ++g_departures;
        bridge_log_write(k_log_simulate, spdlog::level::err,
                         "{} ended: {} (it stopped or restarted); a new one is made as soon as the compositor is back",
                         g_what, g_how);
    }
    active_watch_changed(present);
}

void compositor_watch_end()
{
    g_watched = false;
}

bool compositor_present()
{
    return g_present;
}

uint64_t compositor_departures()
{
    return g_departures;
}

bool compositor_watched()
{
    return g_watched;
}
