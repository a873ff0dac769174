// The clipboard on Wayland: a program without a focused window cannot reach the selections, and the
// remote-desktop portals here offer the session none.
#include "linux_backends.h"

clipboard_ptr wayland_clipboard_create(backend_kind kind, std::string &reason)
{
    reason = std::string("the ") + backend_name(kind) + " input backend offers no clipboard";
    return nullptr;
}
