// The RemoteDesktop portal: a session created, its devices chosen and started through the portal's
// request/response calls; the user's consent comes from the desktop's dialog, or from the restore
// token of an earlier consent (portal version 2 and up).
#include "bridge_log.h"
#include "dbus_call.h"
#include "linux_backends.h"
#include "portal_request.h"
#include "remote_desktop.h"
#include "restore_token.h"

#include <atomic>

namespace {

constexpr const char *k_portal = "org.freedesktop.portal.Desktop";
constexpr const char *k_portal_path = "/org/freedesktop/portal/desktop";
constexpr const char *k_iface = "org.freedesktop.portal.RemoteDesktop";
constexpr uint32_t k_keyboard_and_pointer = 1 | 2;
constexpr uint32_t k_persist_until_revoked = 2;
// The user may take a while to read the dialog.
constexpr std::chrono::minutes k_consent_timeout{5};
constexpr std::chrono::seconds k_call_timeout{30};

// A refusal holds for the rest of the process: asking again on every input would put the dialog
// back in front of the user after each keystroke.
std::atomic<bool> g_refused{false};

class portal_session final : public remote_desktop {
public:
    portal_session(bus_ptr bus, std::string handle) : bus_(std::move(bus)), handle_(std::move(handle))
    {
        sd_bus_slot *slot = nullptr;
        if (sd_bus_match_signal(bus_.get(), &slot, nullptr, handle_.c_str(), "org.freedesktop.portal.Session", "Closed",
                                on_closed, this) >= 0)
            closed_slot_.reset(slot);
    }

    ~portal_session() override
    {
        if (closed_)
            return;
        std::string ignored;
        bus_call(bus_.get(), k_portal, handle_.c_str(), "org.freedesktop.portal.Session", "Close", ignored, "");
    }

    bool keycode(uint32_t evdev, bool down) override
    {
        return notify("NotifyKeyboardKeycode", "oa{sv}iu", static_cast<int32_t>(evdev), static_cast<uint32_t>(down));
    }
    bool keysym(uint32_t sym, bool down) override
    {
        return notify("NotifyKeyboardKeysym", "oa{sv}iu", static_cast<int32_t>(sym), static_cast<uint32_t>(down));
    }
    bool button(int32_t b, bool down) override
    {
        return notify("NotifyPointerButton", "oa{sv}iu", b, static_cast<uint32_t>(down));
    }
    bool wheel_steps(uint32_t axis, int32_t steps) override
    {
        return notify("NotifyPointerAxisDiscrete", "oa{sv}ui", axis, steps);
    }
    bool motion(double dx, double dy) override { return notify("NotifyPointerMotion", "oa{sv}dd", dx, dy); }
    // A session the user closed is not asked for again on its own: that takes a new start.
    bool ended() const override { return false; }

private:
    // Every call names the session and passes no options (an empty a{sv}).
    // The desktop ends the session when the user stops the sharing: from then on nothing is posted
    // until the server starts again and asks anew.
    static int on_closed(sd_bus_message *, void *data, sd_bus_error *)
    {
        static_cast<portal_session *>(data)->closed_ = true;
        bridge_log_write(k_log_simulate, spdlog::level::err,
                         "the desktop closed the remote-desktop session (sharing was stopped): input is not "
                         "posted until the server starts again");
        return 0;
    }

    template <typename A, typename B>
    bool notify(const char *member, const char *types, A a, B b)
    {
        if (closed_)
            return false;
        std::string reason;
        auto reply = bus_call(bus_.get(), k_portal, k_portal_path, k_iface, member, reason, types, handle_.c_str(), 0, a, b);
        // Signals that came meanwhile (the session closing among them) are taken in either way.
        bool pumped = bus_pump(bus_.get());
        return reply != nullptr && pumped && !closed_;
    }

    bus_ptr bus_;
    std::string handle_;
    slot_ptr closed_slot_;
    bool closed_ = false;
};


// Creates, chooses devices for and starts a session: its handle, or "" with the reason.
std::string start_session(sd_bus *bus, uint32_t version, const std::string &token_path, std::string &reason)
{
    portal_call call{bus, k_portal, k_portal_path, k_iface};
    auto created = portal_request_run(call, "CreateSession", {}, {{"session_handle_token", std::string("norvane")}},
                                      k_call_timeout, reason);
    if (!created || created->session_handle.empty())
        return reason = "the portal created no session: " + reason, "";
    const std::string &handle = created->session_handle;
    std::vector<portal_option> devices = {{"types", k_keyboard_and_pointer}};
    if (version >= 2) {
        devices.push_back({"persist_mode", k_persist_until_revoked});
        if (auto token = restore_token_read(token_path))
            devices.push_back({"restore_token", *token});
    }
    if (!portal_request_run(call, "SelectDevices", {handle}, devices, k_call_timeout, reason))
        return reason = "the portal refused the devices: " + reason, "";
    auto started = portal_request_run(call, "Start", {handle, std::string()}, {}, k_consent_timeout, reason);
    if (!started)
        return "";
    // A token serves once: the one handed in is spent, whether or not a new one came back.
    if (version >= 2)
        restore_token_write(token_path, started->restore_token);
    return handle;
}

} // namespace

uint32_t portal_remote_desktop_version(sd_bus *bus)
{
    sd_bus_error error{};
    uint32_t version = 0;
    if (sd_bus_get_property_trivial(bus, k_portal, k_portal_path, k_iface, "version", &error, 'u', &version) < 0)
        version = 0;
    sd_bus_error_free(&error);
    return version;
}

void portal_refusal_forget()
{
    g_refused = false;
}

bool portal_refused()
{
    return g_refused;
}

std::unique_ptr<remote_desktop> portal_remote_desktop_open(const std::string &token_path, std::string &reason)
{
    if (g_refused) {
        reason = "the user refused remote input in the desktop's dialog (norvane-remote ask-again asks again)";
        return nullptr;
    }
    auto bus = bus_open_session(reason);
    if (!bus)
        return nullptr;
    uint32_t version = portal_remote_desktop_version(bus.get());
    if (version == 0) {
        reason = "the session bus offers no org.freedesktop.portal.RemoteDesktop";
        return nullptr;
    }
    std::string handle = start_session(bus.get(), version, token_path, reason);
    if (handle.empty()) {
        g_refused = reason == k_portal_refusal;
        return nullptr;
    }
    return std::make_unique<portal_session>(std::move(bus), handle);
}
