// The X display's watch: one thread, its own connection, and a poll on that connection and on the
// process's end. Only the thread uses the connection; the presence is an atomic.
#include "x11_watch.h"

#include "active_watch.h"
#include "bridge_log.h"
#include "watch_thread.h"
#include "x11_display.h"
#include "x11_held.h"
#include "x11_spare.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<bool> g_present{true};

// The X server went with all this process had on it: its connections are lost, and the keys it
// borrowed or held are not to be given back to the next X server, which starts with its own map.
void display_gone()
{
    x11_display_departed();
    spare_record_forget();
    held_note_none();
    g_present = false;
    active_watch_changed(false);
}

// Waits until the connection breaks: true then, false when the process ends first.
bool wait_for_break(Display *dpy, int stop_fd)
{
    for (;;) {
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
        // Some events come unasked (MappingNotify); reading them is also how Xlib finds a broken
        // connection.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
        }
        if (x11_lost(dpy) || (fds[0].revents & (POLLHUP | POLLERR)) != 0)
            return true;
    }
}

void follow(display_ptr dpy, int stop_fd)
{
    for (;;) {
        if (dpy) {
            if (!wait_for_break(dpy.get(), stop_fd))
                return;
            dpy.reset();
            display_gone();
        } else {
            if (!watch_wait_to_retry(stop_fd))
                return;
            dpy = x11_open_display();
            if (dpy) {
                g_present = true;
                active_watch_changed(true);
            }
        }
    }
}

} // namespace

void x11_watch_start()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char *name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0') {
            g_present = false;
            return;
        }
        bridge_log_setup(); // made before the thread's owner, so it is still there when that ends
        // Opened here, so that the first answer is known before the server asks.
        display_ptr dpy = x11_open_display();
        g_present = dpy != nullptr;
        static watch_thread thread;
        thread.start([dpy = std::move(dpy)](int stop_fd) mutable { follow(std::move(dpy), stop_fd); });
    });
}

bool x11_display_present()
{
    return g_present;
}
