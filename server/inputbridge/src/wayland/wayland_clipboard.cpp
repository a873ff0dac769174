// The clipboard on Wayland: a program without a focused window cannot reach the selections, so the
// remote-desktop session's clipboard serves, where the compositor offers one (GNOME's interface).
// The primary selection is not offered to sessions: the clipboard stands in for it, as on
// platforms without one.
#include "linux_backends.h"
#include "remote_desktop.h"

namespace {

class wayland_clipboard final : public clipboard {
public:
    wayland_clipboard(std::shared_ptr<remote_desktop> desktop, session_clipboard *board)
        : desktop_(std::move(desktop)), board_(board)
    {
    }

    std::optional<std::string> read(selection_kind kind) override
    {
        return kind == selection_kind::clipboard ? board_->read() : std::nullopt;
    }

    int write(selection_kind kind, std::string_view text) override
    {
        return kind == selection_kind::primary || board_->write(text) ? 0 : -2;
    }

    int await_read(std::chrono::milliseconds timeout) override { return board_->await_read(timeout) ? 0 : -1; }

    uint64_t owner_token() override { return board_->owner_token(); }

    bool lost() override { return desktop_->ended(); }

private:
    std::shared_ptr<remote_desktop> desktop_; // keeps the session, and so the board, alive
    session_clipboard *board_;
};

} // namespace

clipboard_ptr wayland_clipboard_create(backend_kind kind, std::string &reason)
{
    auto desktop = thread_remote_desktop(kind, reason);
    if (!desktop)
        return nullptr;
    session_clipboard *board = desktop->clipboard();
    if (board == nullptr) {
        reason = std::string("the ") + backend_name(kind) + " input backend offers no clipboard";
        return nullptr;
    }
    return std::make_unique<wayland_clipboard>(std::move(desktop), board);
}
