// The two Linux backends behind the seam: X11 through XTest, and Wayland through a remote-desktop
// session of the compositor (the RemoteDesktop portal, or GNOME's own interface).
#pragma once

#include "backend.h"

simulator_ptr x11_simulator_create(std::string &reason);
clipboard_ptr x11_clipboard_create(std::string &reason);
int x11_borrowed_keys_record(const std::string &path);
int x11_held_input_record(const std::string &path);

// Forgets the user's refusal in the portal's dialog.
void portal_refusal_forget();
// True while the user's refusal holds.
bool portal_refused();
// Follows GNOME's interface on the session bus from now on, so that a session that went with its
// compositor is known at once and a new one can be made as soon as a compositor is back.
void mutter_remote_desktop_watch();
// What `auto` takes in a Wayland session: KWin's fake input where KWin grants it, else the portal, or
// GNOME's interface where only that is offered.
backend_kind wayland_auto_backend();
simulator_ptr wayland_simulator_create(backend_kind kind, std::string &reason);
clipboard_ptr wayland_clipboard_create(backend_kind kind, std::string &reason);
// A virtual keyboard and pointer of a wlroots compositor (sway...).
simulator_ptr wlroots_simulator_create(std::string &reason);
bool wlroots_offered();
