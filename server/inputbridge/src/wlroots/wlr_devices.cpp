// The virtual devices over a Wayland connection: the registry's globals, the devices, and requests
// sent as they are made (key events by the burst); nothing waits for an event loop.
#include "wlr_devices.h"

#include "compositor_watch.h"
#include "linux_backends.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr uint32_t k_keymap_format_xkb_v1 = 1; // wl_keyboard.keymap_format.xkb_v1
constexpr double k_wheel_step = 15.0;          // a wheel click, in the degrees wheels report
constexpr int k_flush_wait_ms = 1000;

uint32_t now_ms()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void on_geometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *, int32_t) {}
void on_mode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    auto *devices = static_cast<wlr_devices *>(data);
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        devices->output_width = width;
        devices->output_height = height;
    }
}
void on_output_done(void *, wl_output *) {}
void on_scale(void *, wl_output *, int32_t) {}
const wl_output_listener k_output_listener = {on_geometry, on_mode, on_output_done, on_scale, nullptr, nullptr};

void on_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *devices = static_cast<wlr_devices *>(data);
    auto is = [&](const wl_interface &known) { return std::strcmp(interface, known.name) == 0; };
    if (is(wl_seat_interface) && devices->seat == nullptr) {
        devices->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (is(wl_output_interface) && devices->output == nullptr) {
        devices->output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(devices->output, &k_output_listener, devices);
    } else if (is(zwp_virtual_keyboard_manager_v1_interface) && devices->keyboard_manager == nullptr) {
        devices->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (is(zwlr_virtual_pointer_manager_v1_interface) && devices->pointer_manager == nullptr) {
        devices->pointer_manager_version = std::min(version, 2u);
        devices->pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, devices->pointer_manager_version));
    }
}
void on_global_remove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener k_registry_listener = {on_global, on_global_remove};

// Counts the two managers as bits 1 and 2.
void on_probe_global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        *static_cast<int *>(data) |= 1;
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        *static_cast<int *>(data) |= 2;
}
const wl_registry_listener k_probe_listener = {on_probe_global, on_global_remove};

// A file of the keymap text and its terminating NUL, which the compositor maps.
int keymap_file(const std::string &text)
{
    int fd = memfd_create("norvane-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const char *data = text.c_str();
    for (size_t left = text.size() + 1; left > 0;) {
        ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            close(fd);
            return -1;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return fd;
}

} // namespace

// Looks at the globals only: making the devices would show them to the user's input settings.
bool wlroots_offered()
{
    std::unique_ptr<wl_display, void (*)(wl_display *)> display(wl_display_connect(nullptr), wl_display_disconnect);
    if (!display)
        return false;
    int offered = 0;
    wl_registry *registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &k_probe_listener, &offered);
    wl_display_roundtrip(display.get());
    wl_registry_destroy(registry);
    return offered == 3;
}

void wlr_devices::display_disconnect::operator()(wl_display *display) const noexcept
{
    wl_display_disconnect(display);
}

wlr_devices::~wlr_devices()
{
    // A compositor that sees the connection close together with unread requests drops them (the
    // releases of held keys among them): the round trip's answer comes once they were handled.
    if (display_ && !lost())
        wl_display_roundtrip(display_.get());
    if (keyboard_ != nullptr)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_ != nullptr)
        zwlr_virtual_pointer_v1_destroy(pointer_);
    if (pointer_manager != nullptr)
        zwlr_virtual_pointer_manager_v1_destroy(pointer_manager);
    if (keyboard_manager != nullptr)
        zwp_virtual_keyboard_manager_v1_destroy(keyboard_manager);
    if (output != nullptr)
        wl_output_destroy(output);
    if (seat != nullptr)
        wl_seat_destroy(seat);
    if (registry != nullptr)
        wl_registry_destroy(registry);
    if (display_)
        flush(); // the releases and destroys reach the compositor before the connection closes
}

bool wlr_devices::open(std::string &reason)
{
    departures_ = compositor_departures();
    display_.reset(wl_display_connect(nullptr));
    if (!display_) {
        reason = "cannot connect to the Wayland compositor (WAYLAND_DISPLAY)";
        return false;
    }
    registry = wl_display_get_registry(display_.get());
    wl_registry_add_listener(registry, &k_registry_listener, this);
    // The second round trip brings the output's mode, asked for in the first.
    if (wl_display_roundtrip(display_.get()) < 0 || wl_display_roundtrip(display_.get()) < 0) {
        reason = "the Wayland compositor closed the connection";
        return false;
    }
    if (seat == nullptr || keyboard_manager == nullptr || pointer_manager == nullptr) {
        reason = "the compositor offers no virtual keyboard and pointer (zwp_virtual_keyboard_manager_v1, "
                 "zwlr_virtual_pointer_manager_v1)";
        return false;
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
    // Tied to the output, absolute positions are the output's own.
    pointer_ = pointer_manager_version >= 2 && output != nullptr
                   ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(pointer_manager, seat, output)
                   : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);
    if (wl_display_roundtrip(display_.get()) < 0) {
        reason = "the compositor refused the virtual keyboard or pointer";
        return false;
    }
    return true;
}

bool wlr_devices::keymap(const std::string &text)
{
    int fd = lost() ? -1 : keymap_file(text);
    if (fd < 0)
        return false;
    // The request carries a duplicate of the descriptor.
    zwp_virtual_keyboard_v1_keymap(keyboard_, k_keymap_format_xkb_v1, fd, static_cast<uint32_t>(text.size() + 1));
    close(fd);
    return flush() && wl_display_roundtrip(display_.get()) >= 0;
}

// Nothing is asked of a connection that is lost: libwayland would name each request it cannot send.
bool wlr_devices::key(uint32_t keycode, bool down)
{
    if (lost())
        return false;
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), keycode - 8, down ? 1 : 0);
    return !lost();
}

bool wlr_devices::modifiers(uint32_t depressed, uint32_t locked)
{
    if (lost())
        return false;
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, locked, 0);
    return !lost();
}

bool wlr_devices::motion(double dx, double dy)
{
    zwlr_virtual_pointer_v1_motion(pointer_, now_ms(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(pointer_);
    return flush();
}

bool wlr_devices::position(int32_t x, int32_t y)
{
    if (output_width <= 0 || output_height <= 0)
        return false;
    auto x_on = static_cast<uint32_t>(std::clamp(x, 0, output_width - 1));
    auto y_on = static_cast<uint32_t>(std::clamp(y, 0, output_height - 1));
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, now_ms(), x_on, y_on, static_cast<uint32_t>(output_width),
                                            static_cast<uint32_t>(output_height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    return flush();
}

bool wlr_devices::button(uint32_t evdev_button, bool down)
{
    zwlr_virtual_pointer_v1_button(pointer_, now_ms(), evdev_button, down ? 1 : 0);
    zwlr_virtual_pointer_v1_frame(pointer_);
    return flush();
}

bool wlr_devices::wheel(uint32_t axis, int32_t steps)
{
    uint32_t time = now_ms();
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, time, axis, wl_fixed_from_double(k_wheel_step * steps), steps);
    zwlr_virtual_pointer_v1_frame(pointer_);
    return flush();
}

bool wlr_devices::lost() const
{
    return !display_ || broken_ || wl_display_get_error(display_.get()) != 0 || compositor_departures() != departures_;
}

// Also the last call of devices that never connected (their destructor's).
bool wlr_devices::flush()
{
    while (!lost() && wl_display_flush(display_.get()) < 0) {
        broken_ = errno != EAGAIN;
        pollfd out{wl_display_get_fd(display_.get()), POLLOUT, 0};
        if (!broken_ && poll(&out, 1, k_flush_wait_ms) <= 0)
            return false;
    }
    return !lost();
}
