// The clipboard of a GNOME remote-desktop session: texts offered through SetSelection and handed
// over when the compositor asks (SelectionTransfer), texts of others read through SelectionRead.
#pragma once

#include "dbus_call.h"
#include "remote_desktop.h"

#include <utility>
#include <vector>

class mutter_clipboard final : public session_clipboard {
public:
    // Enables the session's clipboard; null with the reason when the compositor refuses.
    static std::unique_ptr<mutter_clipboard> open(sd_bus *bus, const std::string &session_path, std::string &reason);

    std::optional<std::string> read() override;
    bool write(std::string_view text) override;
    bool await_read(std::chrono::milliseconds timeout) override;
    uint64_t owner_token() override;

    // Hands our text to the requests that arrived while the bus was processed.
    void serve_pending();

private:
    mutter_clipboard(sd_bus *bus, std::string path) : bus_(bus), path_(std::move(path)) {}
    static int on_transfer(sd_bus_message *m, void *data, sd_bus_error *);
    static int on_owner_changed(sd_bus_message *m, void *data, sd_bus_error *);
    bool serve(const std::string &mime, uint32_t serial);
    // Handles the signals that arrived, then the requests among them.
    void take_in();

    sd_bus *bus_;
    std::string path_;
    slot_ptr transfer_slot_, owner_slot_;
    std::string text_;
    bool owned_ = false;
    bool served_ = false;
    uint64_t owner_changes_ = 1;
    std::vector<std::pair<std::string, uint32_t>> pending_;
};
