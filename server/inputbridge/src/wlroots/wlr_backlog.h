// How far the compositor's clients are behind in reading their events. libwayland disconnects a
// client whose socket is full (208 KiB of unread events, "error in client communication"), and an
// application reads its keys no faster than it handles them: a GTK entry holding a few thousand
// characters took under a hundred a second here. The kernel tells how much each socket holds unread
// (sock_diag, as `ss -x` shows it), so keys wait while an application is behind instead of going at
// a rate some application is bound to fall behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The path of the compositor's socket (WAYLAND_DISPLAY in XDG_RUNTIME_DIR), "" when unknown.
std::string wlr_compositor_socket_path();

// The most bytes any client of the compositor's socket at `path` has not read yet (the compositor's
// end of each connection bears the socket's path); nothing when the kernel cannot tell.
std::optional<uint32_t> wlr_client_backlog(const std::string &path);
