// GNOME's session clipboard. Requests for our text arrive as signals while the bus is processed;
// they are answered after the processing, never from inside a signal handler.
#include "mutter_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr const char *k_service = "org.gnome.Mutter.RemoteDesktop";
constexpr const char *k_iface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char *k_text_types[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};
// How long the clipboard's owner may take to deliver its text.
constexpr int k_read_timeout_ms = 2000;
// How long the compositor may take to read a new clipboard text for its own copy.
constexpr std::chrono::milliseconds k_compositor_read{250};
// How long the application may take to receive a text the compositor passes on.
constexpr std::chrono::milliseconds k_handover{100};

bool is_text_type(const std::string &mime)
{
    for (const char *type : k_text_types)
        if (mime == type)
            return true;
    return mime == "STRING" || mime == "TEXT";
}

// The descriptor a reply carries, as our own copy (the message closes its own).
int reply_fd(sd_bus_message *reply)
{
    int fd = -1;
    return sd_bus_message_read(reply, "h", &fd) >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
}

std::optional<std::string> read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, k_read_timeout_ms) != 1)
            return std::nullopt;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return text;
        if (n < 0)
            return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Whether the SelectionOwnerChanged options say the session itself owns the clipboard now.
bool session_is_owner(sd_bus_message *m)
{
    int owner = 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
        return false;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char *key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0)
            return false;
        bool wanted = std::strcmp(key, "session-is-owner") == 0;
        if ((wanted ? sd_bus_message_read(m, "v", "b", &owner) : sd_bus_message_skip(m, "v")) < 0 ||
            sd_bus_message_exit_container(m) < 0)
            return false;
    }
    return owner != 0;
}

} // namespace

std::unique_ptr<mutter_clipboard> mutter_clipboard::open(sd_bus *bus, const std::string &session_path,
                                                         std::string &reason)
{
    std::unique_ptr<mutter_clipboard> board(new mutter_clipboard(bus, session_path));
    sd_bus_slot *transfer = nullptr, *owner = nullptr;
    if (sd_bus_match_signal(bus, &transfer, nullptr, session_path.c_str(), k_iface, "SelectionTransfer", on_transfer,
                            board.get()) < 0 ||
        sd_bus_match_signal(bus, &owner, nullptr, session_path.c_str(), k_iface, "SelectionOwnerChanged",
                            on_owner_changed, board.get()) < 0) {
        reason = "cannot follow the session clipboard's signals";
        return nullptr;
    }
    board->transfer_slot_.reset(transfer);
    board->owner_slot_.reset(owner);
    if (!bus_call(bus, k_service, session_path.c_str(), k_iface, "EnableClipboard", reason, "a{sv}", 0))
        return nullptr;
    return board;
}

int mutter_clipboard::on_transfer(sd_bus_message *m, void *data, sd_bus_error *)
{
    const char *mime = nullptr;
    uint32_t serial = 0;
    if (sd_bus_message_read(m, "su", &mime, &serial) >= 0)
        static_cast<mutter_clipboard *>(data)->pending_.emplace_back(mime, serial);
    return 0;
}

int mutter_clipboard::on_owner_changed(sd_bus_message *m, void *data, sd_bus_error *)
{
    auto *board = static_cast<mutter_clipboard *>(data);
    ++board->owner_changes_;
    if (!session_is_owner(m))
        board->owned_ = false;
    return 0;
}

bool mutter_clipboard::serve(const std::string &mime, uint32_t serial)
{
    std::string reason;
    bool ok = false;
    if (owned_ && is_text_type(mime)) {
        auto reply = bus_call(bus_, k_service, path_.c_str(), k_iface, "SelectionWrite", reason, "u", serial);
        int fd = reply ? reply_fd(reply.get()) : -1;
        ok = fd >= 0 && write_all(fd, text_);
        if (fd >= 0)
            close(fd);
    }
    bus_call(bus_, k_service, path_.c_str(), k_iface, "SelectionWriteDone", reason, "ub", serial, ok);
    return ok;
}

void mutter_clipboard::serve_pending()
{
    while (!pending_.empty()) {
        auto [mime, serial] = pending_.front();
        pending_.erase(pending_.begin());
        if (serve(mime, serial))
            served_ = true;
        bus_pump(bus_);
    }
}

void mutter_clipboard::take_in()
{
    bus_pump(bus_);
    serve_pending();
}

std::optional<std::string> mutter_clipboard::read()
{
    take_in();
    // Our own text is answered from our copy: asking the compositor would route it back to us.
    if (owned_)
        return text_;
    std::string reason;
    for (const char *type : k_text_types) {
        auto reply = bus_call(bus_, k_service, path_.c_str(), k_iface, "SelectionRead", reason, "s", type);
        if (!reply)
            continue;
        int fd = reply_fd(reply.get());
        auto text = fd >= 0 ? read_all(fd) : std::nullopt;
        if (fd >= 0)
            close(fd);
        return text;
    }
    return std::nullopt;
}

bool mutter_clipboard::write(std::string_view text)
{
    // Take in owner changes that came before, so that they do not count against this write.
    take_in();
    std::string reason;
    text_ = std::string(text);
    served_ = false;
    owned_ = bus_call(bus_, k_service, path_.c_str(), k_iface, "SetSelection", reason, "a{sv}", 1, "mime-types",
                      "as", 3, k_text_types[0], k_text_types[1], k_text_types[2]) != nullptr;
    // GNOME keeps a copy of every new clipboard text, so the compositor reads it at once, before any
    // application could: that read is served here and does not count as the application's.
    if (owned_ && bus_wait(bus_, k_compositor_read, [this] {
            serve_pending();
            return served_ || !owned_;
        }))
        served_ = false;
    return owned_;
}

bool mutter_clipboard::await_read(std::chrono::milliseconds timeout)
{
    auto serving = [this] {
        serve_pending();
        return !owned_;
    };
    if (!bus_wait(bus_, timeout, [&] { return serving() || served_; }) || !served_)
        return false;
    // The compositor hands the text on to the application in its own time, and the application drops
    // a read still under way when the clipboard changes: the text stays ours a moment longer (other
    // types asked for meanwhile are served too).
    bus_wait(bus_, k_handover, serving);
    return true;
}

uint64_t mutter_clipboard::owner_token()
{
    take_in();
    return owner_changes_;
}
