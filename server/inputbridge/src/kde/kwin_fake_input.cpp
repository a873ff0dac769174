// KWin's fake input as a remote_desktop: every request is one message on a Wayland connection of
// its own, flushed at once so that the events keep the order and timing the caller gives them.
#include "kwin_fake_input.h"

#include "bridge_log.h"
#include "compositor_watch.h"
#include "dbus_call.h"
#include "held_record.h"
#include "linux_backends.h"
#include "wayland_keymap.h"
#include "x11_record.h"

#include <fake-input-client-protocol.h>
#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// KWin passes a wheel notch of libinput on as 15 (degrees of the wheel): one step of ours is one notch.
constexpr double k_wheel_step = 15.0;
constexpr int k_flush_wait_ms = 1000;

struct global_found {
    uint32_t name = 0;
    uint32_t version = 0;
};

void on_global(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0)
        *static_cast<global_found *>(data) = global_found{name, version};
}
void on_global_remove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener k_registry_listener = {on_global, on_global_remove};

// The compositor's registry, and the fake-input global when it is offered (KWin leaves it out of
// the registry of a program it does not grant it).
struct registry_view {
    std::unique_ptr<wl_display, display_disconnect> display{wl_display_connect(nullptr)};
    wl_registry *registry = nullptr;
    global_found fake_input;

    registry_view()
    {
        if (!display)
            return;
        registry = wl_display_get_registry(display.get());
        wl_registry_add_listener(registry, &k_registry_listener, &fake_input);
        wl_display_roundtrip(display.get());
    }
    registry_view(const registry_view &) = delete;
    registry_view &operator=(const registry_view &) = delete;
    ~registry_view()
    {
        if (registry != nullptr)
            wl_registry_destroy(registry);
    }
};

class kwin_fake_input final : public remote_desktop {
public:
    kwin_fake_input(std::unique_ptr<registry_view> view, org_kde_kwin_fake_input *input, bus_ptr bus)
        : view_(std::move(view)), input_(input), bus_(std::move(bus)), departures_(compositor_departures())
    {
    }
    kwin_fake_input(const kwin_fake_input &) = delete;
    kwin_fake_input &operator=(const kwin_fake_input &) = delete;
    // The protocol has no destructor request: KWin removes the device when the connection closes,
    // which it may see before the last events sent (a release at start): it has handled them once it
    // answered a round trip.
    ~kwin_fake_input() override
    {
        if (!ended())
            wl_display_roundtrip(view_->display.get());
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(input_));
    }

    bool keycode(uint32_t evdev, bool down) override
    {
        org_kde_kwin_fake_input_keyboard_key(input_, evdev, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                 : WL_KEYBOARD_KEY_STATE_RELEASED);
        return send();
    }

    // KWin takes key codes only: the simulator presses a level's modifiers itself.
    bool keysym(uint32_t, bool) override { return false; }
    bool posts_keysyms() const override { return false; }

    bool button(int32_t evdev_button, bool down) override
    {
        org_kde_kwin_fake_input_button(input_, static_cast<uint32_t>(evdev_button),
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        return send();
    }

    bool wheel_steps(uint32_t axis, int32_t steps) override
    {
        org_kde_kwin_fake_input_axis(input_, axis == 0 ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                     wl_fixed_from_double(steps * k_wheel_step));
        return send();
    }

    bool motion(double dx, double dy) override
    {
        org_kde_kwin_fake_input_pointer_motion(input_, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
        return send();
    }

    bool motion_absolute(double x, double y) override
    {
        org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
        return send();
    }

    // KWin's keyboard-layout interface on the session bus; nothing without it (the keymap then keeps
    // what every group has in the same place).
    std::optional<uint32_t> active_group() override
    {
        std::string reason;
        auto reply = bus_ != nullptr ? bus_call(bus_.get(), "org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts",
                                                "getLayout", reason, "")
                                     : nullptr;
        uint32_t group = 0;
        if (!reply || sd_bus_message_read(reply.get(), "u", &group) < 0)
            return std::nullopt;
        return group;
    }

    // A KWin that went away took the device with it, even before a request failed.
    bool ended() const override
    {
        return broken_ || wl_display_get_error(view_->display.get()) != 0 || compositor_departures() != departures_;
    }

private:
    // Sends what is queued, waiting while the socket is full, and reads what KWin sent meanwhile (a
    // client that never reads is disconnected once KWin's buffer for it overflows).
    bool post()
    {
        wl_display *display = view_->display.get();
        int fd = wl_display_get_fd(display);
        while (wl_display_flush(display) < 0) {
            pollfd out{fd, POLLOUT, 0};
            if (errno != EAGAIN || poll(&out, 1, k_flush_wait_ms) <= 0)
                return false;
        }
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 0) > 0)
            wl_display_read_events(display);
        else
            wl_display_cancel_read(display);
        wl_display_dispatch_pending(display);
        return wl_display_get_error(display) == 0;
    }

    // A connection that failed once is done with: EPIPE from a flush leaves no error on the display.
    bool send()
    {
        if (broken_ || post())
            return !broken_;
        int error = wl_display_get_error(view_->display.get());
        error = error != 0 ? error : errno;
        broken_ = true;
        if (!compositor_watched()) // else the watch names the loss
            bridge_log_write(k_log_simulate, spdlog::level::err,
                             "KWin's fake input ended (the compositor stopped or restarted: {}); it is asked for "
                             "again at the next input", std::strerror(error));
        return false;
    }

    std::unique_ptr<registry_view> view_; // in one place: its listener writes to it
    org_kde_kwin_fake_input *input_;
    bus_ptr bus_;
    uint64_t departures_;
    bool broken_ = false;
};

} // namespace

// A KWin before 5.27 offers a version without keyboard keys: the portal serves better there.
bool kwin_fake_input_offered()
{
    registry_view view;
    return view.fake_input.name != 0 && view.fake_input.version >= ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION;
}

std::unique_ptr<remote_desktop> kwin_fake_input_open(std::string &reason)
{
    auto view = std::make_unique<registry_view>();
    if (!view->display) {
        reason = "cannot connect to the Wayland compositor (WAYLAND_DISPLAY)";
        return nullptr;
    }
    if (view->fake_input.name == 0) {
        reason = "the compositor does not offer KWin's fake input to this program (KWin grants it to programs "
                 "whose installed .desktop file lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces)";
        return nullptr;
    }
    if (view->fake_input.version < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
        reason = "KWin's fake input is older than version 4 and posts no keys (KWin 5.27 or later needed)";
        return nullptr;
    }
    auto *input = static_cast<org_kde_kwin_fake_input *>(
        wl_registry_bind(view->registry, view->fake_input.name, &org_kde_kwin_fake_input_interface,
                         std::min(view->fake_input.version, 4u)));
    org_kde_kwin_fake_input_authenticate(input, "Norvane", "Use a phone as touchpad and keyboard");
    if (wl_display_roundtrip(view->display.get()) < 0) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(input));
        reason = "KWin closed the connection when asked for fake input";
        return nullptr;
    }
    std::string no_bus;
    return std::make_unique<kwin_fake_input>(std::move(view), input, bus_open_session(no_bus));
}

// KWin (5.27) keeps the keys and buttons a fake-input device pressed down after the device's
// connection went, its keyboard state being the seat's: a new device releases them.
int kwin_held_release(const x11_record &earlier)
{
    auto keys = held_record_entries(earlier, "key");
    auto buttons = held_record_entries(earlier, "button");
    if (keys.empty() && buttons.empty())
        return 0;
    std::string reason;
    auto input = earlier.display == wayland_display_name() ? kwin_fake_input_open(reason) : nullptr;
    if (!input)
        return -1;
    int released = 0;
    for (auto [keycode, unused] : keys)
        released += keycode >= 8 && input->keycode(keycode - 8, false) ? 1 : 0;
    for (auto [code, unused] : buttons)
        released += input->button(static_cast<int32_t>(code), false) ? 1 : 0;
    return released;
}
