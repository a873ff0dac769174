// GNOME's remote desktop: one session created and started on the compositor's own D-Bus interface.
#include "bridge_log.h"
#include "compositor_watch.h"
#include "dbus_call.h"
#include "linux_backends.h"
#include "mutter_clipboard.h"
#include "remote_desktop.h"
#include "held_record.h"
#include "x11_record.h"

namespace {

constexpr const char *k_service = "org.gnome.Mutter.RemoteDesktop";
constexpr const char *k_session_iface = "org.gnome.Mutter.RemoteDesktop.Session";

// A failed call that says the session is no more: its compositor left the bus, or the session's
// object went with a compositor that restarted.
bool session_gone(const std::string &reason)
{
    for (const char *name : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod",
                             "org.freedesktop.DBus.Error.NoReply"})
        if (reason.find(name) != std::string::npos)
            return true;
    return false;
}

class mutter_session final : public remote_desktop {
public:
    mutter_session(bus_ptr bus, std::string path)
        : bus_(std::move(bus)), path_(std::move(path)), departures_(compositor_departures())
    {
    }

    ~mutter_session() override
    {
        std::string ignored;
        bus_call(bus_.get(), k_service, path_.c_str(), k_session_iface, "Stop", ignored, "");
    }

    bool keycode(uint32_t evdev, bool down) override { return notify("NotifyKeyboardKeycode", "ub", evdev, down); }
    bool keysym(uint32_t sym, bool down) override { return notify("NotifyKeyboardKeysym", "ub", sym, down); }
    bool button(int32_t b, bool down) override { return notify("NotifyPointerButton", "ib", b, down); }
    bool wheel_steps(uint32_t axis, int32_t steps) override
    {
        return notify("NotifyPointerAxisDiscrete", "ui", axis, steps);
    }
    bool motion(double dx, double dy) override { return notify("NotifyPointerMotionRelative", "dd", dx, dy); }
    sd_bus *bus() const { return bus_.get(); }
    // A compositor that left the bus took the session with it, even before a call failed.
    bool ended() const override { return ended_ || compositor_departures() != departures_; }

    session_clipboard *clipboard() override
    {
        std::string reason;
        if (!clipboard_)
            clipboard_ = mutter_clipboard::open(bus_.get(), path_, reason);
        return clipboard_.get();
    }

private:
    // Varargs promote a bool to the int that sd-bus reads for "b".
    template <typename A, typename B>
    bool notify(const char *member, const char *types, A a, B b)
    {
        std::string reason;
        auto reply = bus_call(bus_.get(), k_service, path_.c_str(), k_session_iface, member, reason, types, a, b);
        bool pumped = bus_pump(bus_.get());
        bool ok = reply != nullptr && pumped;
        if (!ok && !ended_ && session_gone(reason)) {
            ended_ = true;
            if (!compositor_watched()) // else the watch names the loss
                bridge_log_write(k_log_simulate, spdlog::level::err,
                                 "GNOME's remote-desktop session ended (the compositor stopped or restarted: {}); "
                                 "a new one is asked for at the next input", reason);
        }
        if (clipboard_)
            clipboard_->serve_pending();
        return ok;
    }

    bus_ptr bus_;
    std::string path_;
    std::unique_ptr<mutter_clipboard> clipboard_;
    uint64_t departures_;
    bool ended_ = false;
};

} // namespace

void mutter_remote_desktop_watch()
{
    compositor_watch_start(k_service, "GNOME's remote-desktop session");
}

std::unique_ptr<remote_desktop> mutter_remote_desktop_open(std::string &reason)
{
    auto bus = bus_open_session(reason);
    if (!bus)
        return nullptr;
    auto reply = bus_call(bus.get(), k_service, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                          "CreateSession", reason, "");
    const char *path = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr) {
        reason = "GNOME's remote desktop is not available: " + reason;
        return nullptr;
    }
    auto session = std::make_unique<mutter_session>(std::move(bus), path);
    if (!bus_call(session->bus(), k_service, path, k_session_iface, "Start", reason, "")) {
        reason = "GNOME's remote desktop session did not start: " + reason;
        return nullptr;
    }
    return session;
}

// GNOME counts the level modifiers (Shift, AltGr) it presses for a keysym for no session, so they stay
// down when the session that posted the keysym went without its release, and every key of the seat
// reads them (until the compositor restarts). A key-code press of the keysym's key then the keysym's
// release make GNOME release them too: where another keyboard is on the seat, that key is struck
// once more. Key codes and buttons GNOME releases with their session.
int wayland_held_release(const x11_record &earlier)
{
    auto syms = held_record_entries(earlier, "keysym");
    if (syms.empty())
        return 0;
    std::string reason;
    auto session = earlier.display == wayland_display_name() ? mutter_remote_desktop_open(reason) : nullptr;
    if (!session)
        return -1;
    int released = 0;
    for (auto [sym, keycode] : syms)
        released += keycode >= 8 && session->keycode(keycode - 8, true) && session->keysym(sym, false) ? 1 : 0;
    return released;
}
