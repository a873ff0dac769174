// The Wayland backend `auto` takes: the virtual keyboard and pointer where the compositor offers them
// (wlroots: no dialog, and every character typed), else KWin's fake input when KWin grants it to this
// program (no dialog), else the desktop's RemoteDesktop portal when there is one (it serves every
// compositor that has one, with the user's consent), else GNOME's own interface when the compositor
// offers it (GNOME without the portal's GNOME part). None of them: an error record says what was
// looked for, and nothing is posted.
#include "bridge_log.h"
#include "dbus_call.h"
#include "kwin_fake_input.h"
#include "linux_backends.h"
#include "remote_desktop.h"
#include "wayland_keymap.h"

#include <wayland-client.h>

#include <cstdlib>

namespace {

constexpr const char *k_mutter_remote_desktop = "org.gnome.Mutter.RemoteDesktop";

bool name_has_owner(sd_bus *bus, const char *name)
{
    std::string reason;
    auto reply = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameHasOwner", reason, "s", name);
    int owned = 0;
    return reply && sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0;
}

bool compositor_reachable()
{
    std::unique_ptr<wl_display, display_disconnect> display(wl_display_connect(nullptr));
    return display != nullptr;
}

void log_nothing_fits(const std::string &bus_reason)
{
    std::string wayland = "WAYLAND_DISPLAY=" + wayland_display_name();
    wayland += compositor_reachable() ? " offers" : " cannot be reached, so it offers";
    std::string bus = bus_reason.empty() ? "the session bus has" : "there is no session bus (" + bus_reason + "), so it has";
    bridge_log_setup();
    bridge_log_write(k_log_bridge, spdlog::level::err,
                     "No input backend fits this session: no X11 session, {} neither the wlroots virtual keyboard "
                     "nor KWin's fake input, and {} neither the RemoteDesktop portal nor GNOME's remote desktop; "
                     "input is dropped", wayland, bus);
}

} // namespace

backend_kind wayland_auto_backend()
{
    if (wlroots_offered())
        return backend_kind::wlroots;
    if (kwin_fake_input_offered())
        return backend_kind::kde;
    std::string reason;
    bus_ptr bus = bus_open_session(reason);
    if (bus && portal_remote_desktop_version(bus.get()) > 0)
        return backend_kind::portal;
    if (bus && name_has_owner(bus.get(), k_mutter_remote_desktop))
        return backend_kind::gnome;
    log_nothing_fits(bus ? "" : reason);
    return backend_kind::none;
}

std::string wayland_display_name()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? name : "wayland-0";
}

const char *remote_desktop_missing(backend_kind kind)
{
    std::string reason;
    bus_ptr bus = bus_open_session(reason);
    if (kind == backend_kind::portal && !(bus && portal_remote_desktop_version(bus.get()) > 0))
        return "the RemoteDesktop portal is missing (not installed, or not on the session bus)";
    if (kind == backend_kind::gnome && !(bus && name_has_owner(bus.get(), k_mutter_remote_desktop)))
        return "GNOME's remote desktop is missing (no GNOME compositor on the session bus)";
    if (kind == backend_kind::kde && !compositor_reachable())
        return "the Wayland compositor is missing (WAYLAND_DISPLAY cannot be reached)";
    return nullptr;
}
