// The Wayland backend `auto` takes: the virtual keyboard and pointer where the compositor offers them
// (wlroots: no dialog, and every character typed), else KWin's fake input when KWin grants it to this
// program (no dialog), else the desktop's RemoteDesktop portal when there is one (it serves every
// compositor that has one, with the user's consent), else GNOME's own interface when the compositor
// offers it (GNOME without the portal's GNOME part).
#include "dbus_call.h"
#include "kwin_fake_input.h"
#include "linux_backends.h"
#include "remote_desktop.h"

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

} // namespace

backend_kind wayland_auto_backend()
{
    if (wlroots_offered())
        return backend_kind::wlroots;
    if (kwin_fake_input_offered())
        return backend_kind::kde;
    std::string reason;
    bus_ptr bus = bus_open_session(reason);
    if (!bus || portal_remote_desktop_version(bus.get()) > 0)
        return backend_kind::portal;
    return name_has_owner(bus.get(), k_mutter_remote_desktop) ? backend_kind::gnome : backend_kind::portal;
}
