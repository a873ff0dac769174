// The display watch: a connection that asks the compositor nothing, so that all it can bring is its
// end (a hang-up, or an error event). Gone, the compositor is looked for again every few seconds
// under the same socket name: a desktop session that begins anew takes the name the last one had.
#include "display_watch.h"

#include "compositor_watch.h"
#include "watch_thread.h"
#include "wayland_keymap.h"

#include <wayland-client.h>

#include <poll.h>

#include <cerrno>
#include <memory>

namespace {

using display_ptr = std::unique_ptr<wl_display, display_disconnect>;

// Reads what the compositor sends until the connection breaks (true) or the process ends (false).
bool hold(wl_display *display, int stop_fd)
{
    for (;;) {
        pollfd fds[2] = {{stop_fd, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if ((fds[0].revents & POLLIN) != 0)
            return false;
        // Readable or hung up: the read does not block, and fails at the connection's end.
        if (fds[1].revents != 0 && wl_display_dispatch(display) < 0)
            return true;
    }
}

void follow_display(int stop_fd)
{
    display_ptr display(wl_display_connect(nullptr));
    compositor_watch_begin(display != nullptr);
    for (;;) {
        if (display) {
            if (!hold(display.get(), stop_fd))
                break;
            display.reset();
            compositor_watch_set(false);
        }
        if (!watch_wait_to_retry(stop_fd))
            break;
        display.reset(wl_display_connect(nullptr));
        if (display)
            compositor_watch_set(true);
    }
    compositor_watch_end();
}

} // namespace

void display_watch_start(const char *what)
{
    compositor_watch_run(what, "the Wayland compositor closed its connection", follow_display);
}
