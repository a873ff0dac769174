// Which Linux backend serves the process: X11 unless a Wayland one was chosen at start.
#include "linux_backends.h"

#include "active_watch.h"
#include "compositor_watch.h"
#include "display_watch.h"
#include "held_record.h"
#include "x11_watch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<backend_kind> g_backend{backend_kind::x11};
// Set once at start, before any instance reads it.
std::string g_state_dir;

constexpr const char *k_no_backend = "no input backend fits this session (see the error at start)";

bool env_is(const char *name, const char *value)
{
    const char *set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// XTest reaches only X clients, so a Wayland session needs the compositor's remote desktop even
// when Xwayland provides a DISPLAY too.
backend_kind session_backend()
{
    if (env_is("XDG_SESSION_TYPE", "x11"))
        return backend_kind::x11;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (env_is("XDG_SESSION_TYPE", "wayland") || (wayland != nullptr && *wayland != '\0'))
        return wayland_auto_backend();
    return backend_kind::x11;
}

bool is_wayland(backend_kind kind)
{
    return kind == backend_kind::portal || kind == backend_kind::gnome || kind == backend_kind::kde ||
           kind == backend_kind::wlroots;
}

} // namespace

bool backend_select(std::string_view name, std::string_view state_dir)
{
    backend_kind kind;
    if (name == "auto")
        kind = session_backend();
    else if (name == "x11")
        kind = backend_kind::x11;
    else if (name == "portal")
        kind = backend_kind::portal;
    else if (name == "gnome")
        kind = backend_kind::gnome;
    else if (name == "kde")
        kind = backend_kind::kde;
    else if (name == "wlroots")
        kind = backend_kind::wlroots;
    else
        return false;
    g_backend = kind;
    g_state_dir = state_dir;
    if (kind == backend_kind::gnome)
        mutter_remote_desktop_watch();
    else if (kind == backend_kind::kde || kind == backend_kind::wlroots)
        display_watch_start(kind == backend_kind::kde ? "KWin's fake input"
                                                      : "The wlroots virtual keyboard and pointer");
    else if (kind == backend_kind::x11)
        x11_watch_start();
    return true;
}

std::string backend_state_path(const char *file)
{
    return g_state_dir.empty() ? std::string() : g_state_dir + "/" + file;
}

// GNOME gives its remote-desktop sessions a clipboard; the portals here give none, nor does KWin's
// fake input (a program without a focused window cannot take KWin's clipboard), nor do the virtual
// devices of wlroots (which need none: every character gets a key).
bool backend_has_clipboard()
{
    return g_backend == backend_kind::x11 || g_backend == backend_kind::gnome;
}

void backend_consent_ask_again()
{
    portal_refusal_forget();
}

bool backend_active()
{
    switch (g_backend.load()) {
    case backend_kind::x11: return x11_display_present();
    case backend_kind::gnome:
    case backend_kind::kde:
    case backend_kind::wlroots: return compositor_present();
    case backend_kind::portal: return !portal_refused();
    case backend_kind::none: return false;
    default: return true;
    }
}

void backend_watch_active(void (*changed)(int32_t active, void *context), void *context)
{
    active_watch_listen(changed, context);
}

backend_kind backend_selected()
{
    return g_backend;
}

simulator_ptr simulator_create(std::string &reason)
{
    backend_kind kind = g_backend;
    if (kind == backend_kind::none) {
        reason = k_no_backend;
        return nullptr;
    }
    if (kind == backend_kind::wlroots)
        return wlroots_simulator_create(reason);
    return is_wayland(kind) ? wayland_simulator_create(kind, reason) : x11_simulator_create(reason);
}

clipboard_ptr clipboard_create(std::string &reason)
{
    backend_kind kind = g_backend;
    if (kind == backend_kind::wlroots || kind == backend_kind::none) {
        reason = kind == backend_kind::none ? k_no_backend : "the wlroots input backend offers no clipboard";
        return nullptr;
    }
    return is_wayland(kind) ? wayland_clipboard_create(kind, reason) : x11_clipboard_create(reason);
}

// Only X11 borrows keycodes; on Wayland characters outside the layout are pasted or named instead.
int borrowed_keys_record(const std::string &path)
{
    return g_backend != backend_kind::x11 ? 0 : x11_borrowed_keys_record(path);
}

int held_input_record(const std::string &path)
{
    return held_record_start(path, g_backend);
}
