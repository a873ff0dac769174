// A virtual keyboard and a virtual pointer of the compositor's seat, the way wlroots compositors
// (sway...) let a client post input: zwp_virtual_keyboard_v1 and zwlr_virtual_pointer_v1 on a
// Wayland connection of the instance's own. The compositor trusts every client it serves with them,
// as it does with its own input devices. Calls answer false once the connection failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_output;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

class wlr_devices {
public:
    wlr_devices() = default;
    wlr_devices(const wlr_devices &) = delete;
    wlr_devices &operator=(const wlr_devices &) = delete;
    ~wlr_devices(); // the devices go away with the connection: the compositor removes them

    // Connects and makes both devices; false with the reason when the compositor lacks one.
    bool open(std::string &reason);

    // Gives the keyboard the keymap (xkb text) and waits until the compositor has taken it in, so
    // that it reaches the focused application before any key that follows.
    bool keymap(const std::string &text);
    // An X keycode (evdev + 8) goes down or up. Key events wait for flush(), so that a burst of
    // them reaches the compositor, and from there the application, in one piece.
    bool key(uint32_t keycode, bool down);
    // The modifier masks the keys held give, which the compositor takes from the client as they are.
    bool modifiers(uint32_t depressed, uint32_t locked);
    // Sends what is queued, waiting while the compositor's side of the socket is full.
    bool flush();

    bool motion(double dx, double dy);
    // A position on the output, in its pixels; false when the output's size is unknown.
    bool position(int32_t x, int32_t y);
    // An evdev button code (BTN_LEFT...).
    bool button(uint32_t evdev_button, bool down);
    // Wheel steps: axis 0 vertical (positive down), 1 horizontal (positive right).
    bool wheel(uint32_t axis, int32_t steps);

    // True once the connection to the compositor failed (it stopped, or refused a request), or the
    // compositor went away, as the display watch saw it.
    bool lost() const;

    // Registry listener state.
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    wl_output *output = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboard_manager = nullptr;
    zwlr_virtual_pointer_manager_v1 *pointer_manager = nullptr;
    uint32_t pointer_manager_version = 0;
    int32_t output_width = 0, output_height = 0;

private:
    struct display_disconnect {
        void operator()(wl_display *display) const noexcept;
    };
    std::unique_ptr<wl_display, display_disconnect> display_;
    uint64_t departures_ = 0; // the compositor's departures when the devices were made
    bool broken_ = false;     // a flush failed: libwayland keeps no error for a broken pipe
    zwp_virtual_keyboard_v1 *keyboard_ = nullptr;
    zwlr_virtual_pointer_v1 *pointer_ = nullptr;
};
