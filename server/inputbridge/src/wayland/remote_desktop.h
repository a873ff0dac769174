// A remote-desktop session of the compositor: the one way Wayland lets a program post input to every
// window. Kept for the process's life (the compositor removes a session's devices when it stops, and
// a new keyboard device loses its first key). Calls answer false when the compositor refused them.
#pragma once

#include "backend.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct sd_bus;

// The clipboard as the compositor shows it to a remote-desktop session (GNOME's interface has one;
// the portals here have none). Texts only.
struct session_clipboard {
    virtual ~session_clipboard() = default;
    // The clipboard's text, or nothing when it holds none or its owner did not deliver it in time.
    virtual std::optional<std::string> read() = 0;
    // Makes the session the clipboard's owner with this text; false when the compositor refused.
    virtual bool write(std::string_view text) = 0;
    // Serves requests for our text until one was served since the last write, or the timeout.
    virtual bool await_read(std::chrono::milliseconds timeout) = 0;
    // Changes whenever the clipboard changes owner.
    virtual uint64_t owner_token() = 0;
};

struct remote_desktop {
    virtual ~remote_desktop() = default;
    // The session's clipboard, or null when the compositor offers it none.
    virtual session_clipboard *clipboard() { return nullptr; }
    // An evdev key code (X keycode - 8) goes down or up.
    virtual bool keycode(uint32_t evdev, bool down) = 0;
    // The key the compositor's layout has for the keysym, with the level's modifiers it adds itself.
    virtual bool keysym(uint32_t sym, bool down) = 0;
    // False where the compositor takes key codes only (keysym() then fails): the caller presses the
    // modifiers of a level itself.
    virtual bool posts_keysyms() const { return true; }
    // An evdev button code (BTN_LEFT...).
    virtual bool button(int32_t evdev_button, bool down) = 0;
    // Wheel steps: axis 0 vertical (positive down), 1 horizontal (positive right).
    virtual bool wheel_steps(uint32_t axis, int32_t steps) = 0;
    virtual bool motion(double dx, double dy) = 0;
    // The keyboard group (layout) the compositor has active, where it tells; asked where the
    // compositor takes key codes only and so the caller must pick the group's keys itself.
    virtual std::optional<uint32_t> active_group() { return std::nullopt; }
    // To a point of the compositor's global space; false where a session cannot place the pointer.
    virtual bool motion_absolute(double, double) { return false; }
    // True once the compositor ended the session (it stopped, or the user closed the sharing).
    virtual bool ended() const = 0;
};

// The calling thread's session on the chosen backend, created at the first call and shared by the
// thread's simulator and clipboard. Null with the reason when it cannot be had.
std::shared_ptr<remote_desktop> thread_remote_desktop(backend_kind kind, std::string &reason);

// GNOME's own interface (org.gnome.Mutter.RemoteDesktop): no dialog, trusts every local program.
std::unique_ptr<remote_desktop> mutter_remote_desktop_open(std::string &reason);

// The version of the desktop's RemoteDesktop portal, 0 when there is none.
uint32_t portal_remote_desktop_version(sd_bus *bus);

// The desktop's RemoteDesktop portal: the user consents in a dialog; from portal version 2 on, a
// restore token kept in `token_path` spares the dialog at the next start.
std::unique_ptr<remote_desktop> portal_remote_desktop_open(const std::string &token_path, std::string &reason);
