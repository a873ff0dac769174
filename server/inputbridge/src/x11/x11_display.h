// Xlib connections of the X11 backend: owned handles, a process-wide error trap, event waits, and
// which connections are lost (broken, or opened before the display went away).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>

struct display_closer {
    void operator()(Display *dpy) const noexcept;
};
using display_ptr = std::unique_ptr<Display, display_closer>;

struct x_freer {
    void operator()(void *data) const noexcept;
};
// Memory that Xlib allocated and XFree releases.
template <typename T>
using x_ptr = std::unique_ptr<T, x_freer>;

// Opens the display named by DISPLAY. Installs, once per process, an error handler that records
// protocol errors for x11_checked instead of ending the process (a requestor window may vanish at
// any time while the clipboard is served), and handlers that keep the process alive when the
// connection breaks (the X server stopped): the connection is then lost for good. Null when the
// display cannot be reached.
display_ptr x11_open_display();

// True once the connection is of no use: it broke, or the display went away after it was opened
// (x11_display_departed; the connection itself may not have noticed yet). Nothing is asked of the
// X server; any thread.
bool x11_lost(Display *dpy);

// The display went away (its watch saw its connection break): every connection opened before is
// lost, even to a new X server on the same display later.
void x11_display_departed();

// Runs requests on `dpy`, waits until the server has handled them, and tells whether it reported
// no protocol error for them (false too when the connection is lost).
bool x11_checked(Display *dpy, const std::function<void()> &requests);

// Waits until an event that `match` accepts arrives on `dpy`, or the deadline passes, or the
// connection is lost; events before it stay queued. True with the event in `out`.
bool x11_wait_event(Display *dpy, XEvent &out, const std::function<bool(const XEvent &)> &match,
                    std::chrono::steady_clock::time_point deadline);
