// The two Linux backends behind the seam: X11 through XTest, and Wayland through a remote-desktop
// session of the compositor (the RemoteDesktop portal, or GNOME's own interface).
#pragma once

#include "backend.h"

struct x11_record;

simulator_ptr x11_simulator_create(std::string &reason);
clipboard_ptr x11_clipboard_create(std::string &reason);
int x11_borrowed_keys_record(const std::string &path);
// Releases what an earlier process recorded as held on the display it still has down: the number
// released, or -1 when the display cannot be reached.
int x11_held_release(const x11_record &earlier);

// Forgets the user's refusal in the portal's dialog.
void portal_refusal_forget();
// True while the user's refusal holds.
bool portal_refused();
// Follows GNOME's interface on the session bus from now on, so that a session that went with its
// compositor is known at once and a new one can be made as soon as a compositor is back.
void mutter_remote_desktop_watch();
// What `auto` takes in a Wayland session: the wlroots devices or KWin's fake input where offered,
// else the portal where it offers RemoteDesktop, else GNOME's interface where that is on the bus;
// none (with an error record naming what was looked for) where nothing fits.
backend_kind wayland_auto_backend();
// Why the Wayland backend cannot make a session when its service is not there at all (not installed,
// not on the session bus); null when it is there, and so refused.
const char *remote_desktop_missing(backend_kind kind);
// WAYLAND_DISPLAY, or the compositor's default when it is unset.
std::string wayland_display_name();
// Releases what an earlier process recorded as held through a Wayland backend and the compositor
// kept down: the number released, or -1 when its compositor cannot be reached.
int wayland_held_release(const x11_record &earlier);
int kwin_held_release(const x11_record &earlier);
simulator_ptr wayland_simulator_create(backend_kind kind, std::string &reason);
clipboard_ptr wayland_clipboard_create(backend_kind kind, std::string &reason);
// A virtual keyboard and pointer of a wlroots compositor (sway...).
simulator_ptr wlroots_simulator_create(std::string &reason);
bool wlroots_offered();
