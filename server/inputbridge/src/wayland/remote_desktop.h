// A remote-desktop session of the compositor: the one way Wayland lets a program post input to every
// window. Kept for the process's life (the compositor removes a session's devices when it stops, and
// a new keyboard device loses its first key). Calls answer false when the compositor refused them.
#pragma once

#include "backend.h"

#include <memory>
#include <string>

struct remote_desktop {
    virtual ~remote_desktop() = default;
    // An evdev key code (X keycode - 8) goes down or up.
    virtual bool keycode(uint32_t evdev, bool down) = 0;
    // The key the compositor's layout has for the keysym, with the level's modifiers it adds itself.
    virtual bool keysym(uint32_t sym, bool down) = 0;
    // An evdev button code (BTN_LEFT...).
    virtual bool button(int32_t evdev_button, bool down) = 0;
    // Wheel steps: axis 0 vertical (positive down), 1 horizontal (positive right).
    virtual bool wheel_steps(uint32_t axis, int32_t steps) = 0;
    virtual bool motion(double dx, double dy) = 0;
};

// GNOME's own interface (org.gnome.Mutter.RemoteDesktop): no dialog, trusts every local program.
std::unique_ptr<remote_desktop> mutter_remote_desktop_open(std::string &reason);

// The desktop's RemoteDesktop portal: the user consents in a dialog; from portal version 2 on, a
// restore token kept in `token_path` spares the dialog at the next start.
std::unique_ptr<remote_desktop> portal_remote_desktop_open(const std::string &token_path, std::string &reason);
