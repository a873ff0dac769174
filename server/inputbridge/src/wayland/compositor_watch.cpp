// The watching thread: its own bus connection (sd-bus connections belong to one thread), a match on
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

std::string g_what; // written before the thread starts

void set_present(bool present)
{
    if (g_present.exchange(present) == present)
        return;
    if (!present) {
        ++g_departures;
        bridge_log_write(k_log_simulate, spdlog::level::err,
                         "{} ended: the compositor left the session bus (it stopped or restarted); a new session "
                         "is made as soon as one is back", g_what);
    }
    active_watch_changed(present);
}

int on_owner_changed(sd_bus_message *m, void *, sd_bus_error *)
{
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) >= 0 && new_owner != nullptr)
        set_present(*new_owner != '\0');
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

void follow(std::string name, int stop_fd)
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
    g_present = has_owner != 0;
    g_watched = true;
    while (serve(bus.get(), stop_fd)) {
    }
    g_watched = false;
}

} // namespace

void compositor_watch_start(const char *name, const char *what)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        bridge_log_setup(); // made before the thread's owner, so it is still there when that ends
        g_what = what;
        static watch_thread thread;
        thread.start([watched = std::string(name)](int stop_fd) { follow(watched, stop_fd); });
    });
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
