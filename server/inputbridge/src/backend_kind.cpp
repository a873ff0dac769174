// The backends' names, as the configuration and the status report spell them.
#include "backend.h"

const char *backend_name(backend_kind kind)
{
    switch (kind) {
    case backend_kind::x11: return "x11";
    case backend_kind::portal: return "portal";
    case backend_kind::gnome: return "gnome";
    case backend_kind::macos: return "macos";
    case backend_kind::kde: return "kde";
    case backend_kind::wlroots: return "wlroots";
    case backend_kind::none: return "none";
    }
    return "x11";
}
