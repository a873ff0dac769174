// Xlib connections of the X11 backend: owned handles, a process-wide error trap, event waits.
#include "x11_display.h"

#include "bridge_log.h"

#include <poll.h>

#include <mutex>

namespace {

// The last protocol error on a connection of this thread; Xlib calls the handler on the thread
// that reads the error from its connection.
thread_local int t_last_error = Success;

int record_error(Display *, XErrorEvent *error)
{
    t_last_error = error->error_code;
    bridge_log_write(k_log_simulate, spdlog::level::debug, "X protocol error {} (request {}.{})",
                     error->error_code, error->request_code, error->minor_code);
    return 0;
}

} // namespace

void display_closer::operator()(Display *dpy) const noexcept
{
    if (dpy != nullptr)
        XCloseDisplay(dpy);
}

void x_freer::operator()(void *data) const noexcept
{
    if (data != nullptr)
        XFree(data);
}

display_ptr x11_open_display()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(record_error); });
    return display_ptr(XOpenDisplay(nullptr));
}

bool x11_checked(Display *dpy, const std::function<void()> &requests)
{
    XSync(dpy, False);
    t_last_error = Success;
    requests();
    XSync(dpy, False);
    return t_last_error == Success;
}

bool x11_wait_event(Display *dpy, XEvent &out, const std::function<bool(const XEvent &)> &match,
                    std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    auto predicate = [](Display *, XEvent *event, XPointer arg) -> Bool {
        return (*reinterpret_cast<const std::function<bool(const XEvent &)> *>(arg))(*event);
    };
    auto *arg = reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent &)> *>(&match));
    for (;;) {
        if (XCheckIfEvent(dpy, &out, predicate, arg))
            return true;
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left));
    }
}
