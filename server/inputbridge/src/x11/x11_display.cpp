// Xlib connections of the X11 backend: owned handles, a process-wide error trap, event waits, and
// which connections are lost.
#include "x11_display.h"

#include "bridge_log.h"

#include <poll.h>

#include <cstdint>
#include <map>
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

// A connection this process opened: how many times the display had gone away then, and whether it
// broke since.
struct connection {
    uint64_t departures = 0;
    bool broken = false;
};

struct connections {
    std::mutex mutex; // guards the two below
    std::map<const Display *, connection> open;
    uint64_t departures = 0;
};

// Never destroyed: the destructors of other statics (the clipboard owner, the display's watch) close
// their connections at the process's end too.
connections &registry()
{
    static auto *all = new connections;
    return *all;
}

// Xlib's own handler prints "X connection broken" and ends the process; this one only notes it.
int note_io_error(Display *dpy)
{
    bridge_log_write(k_log_simulate, spdlog::level::debug, "the connection to the X display {} broke",
                     DisplayString(dpy));
    return 0;
}

// Called after note_io_error in place of Xlib's exit: returning keeps the process alive, and the
// connection, which Xlib no longer uses, is lost for good.
void mark_broken(Display *dpy, void *)
{
    connections &all = registry();
    std::lock_guard lock(all.mutex);
    if (auto it = all.open.find(dpy); it != all.open.end())
        it->second.broken = true;
}

} // namespace

// Forgotten before it is closed, so that a connection another thread opens at the same address
// meanwhile keeps its entry.
void display_closer::operator()(Display *dpy) const noexcept
{
    if (dpy == nullptr)
        return;
    {
        connections &all = registry();
        std::lock_guard lock(all.mutex);
        all.open.erase(dpy);
    }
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
    std::call_once(once, [] {
        XSetErrorHandler(record_error);
        XSetIOErrorHandler(note_io_error);
    });
    // Counted before the connection is made: one made as the display goes is lost with it.
    uint64_t departures = 0;
    {
        connections &all = registry();
        std::lock_guard lock(all.mutex);
        departures = all.departures;
    }
    display_ptr dpy(XOpenDisplay(nullptr));
    if (!dpy)
        return dpy;
    XSetIOErrorExitHandler(dpy.get(), mark_broken, nullptr);
    connections &all = registry();
    std::lock_guard lock(all.mutex);
    all.open[dpy.get()] = connection{departures};
    return dpy;
}

bool x11_lost(Display *dpy)
{
    connections &all = registry();
    std::lock_guard lock(all.mutex);
    auto it = all.open.find(dpy);
    return it != all.open.end() && (it->second.broken || it->second.departures != all.departures);
}

void x11_display_departed()
{
    connections &all = registry();
    std::lock_guard lock(all.mutex);
    ++all.departures;
}

bool x11_checked(Display *dpy, const std::function<void()> &requests)
{
    XSync(dpy, False);
    t_last_error = Success;
    requests();
    XSync(dpy, False);
    return t_last_error == Success && !x11_lost(dpy);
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
        if (x11_lost(dpy))
            return false; // nothing more arrives
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left));
    }
}
