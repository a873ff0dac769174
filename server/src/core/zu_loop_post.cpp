// Work handed to the event loop's thread from other threads, through a mutex-guarded list and a
// self-pipe whose read end the loop watches.
#include "core/zu_loop_post.h"

#include <event2/event.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "host/host.h"
#include "core/zu_ev.h"

namespace {

struct loop_post {
    std::mutex mutex;  // guards work and accepting
    std::deque<std::function<void()>> work;
    bool accepting = false;
    int pipe_fds[2] = {-1, -1};
    zu_ev_event_ptr event;  // loop thread only
};

loop_post g_post;

void close_pipe()
{
    for (int &fd : g_post.pipe_fds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void post_cb(evutil_socket_t fd, short, void *)
{
    char drained[256];
    while (read(fd, drained, sizeof drained) > 0) {
    }
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(g_post.mutex);
        ready.swap(g_post.work);
    }
    for (auto &work : ready)
        work();
}

}  // namespace

int zu_loop_post_start(event_base *base)
{
    if (host_pipe(g_post.pipe_fds) != 0)
        return -1;
    g_post.event.reset(event_new(base, g_post.pipe_fds[0], EV_READ | EV_PERSIST, post_cb, nullptr));
    if (!g_post.event || event_add(g_post.event.get(), nullptr) != 0) {
        g_post.event.reset();
        close_pipe();
        return -1;
    }
    std::lock_guard lock(g_post.mutex);
    g_post.accepting = true;
    return 0;
}

void zu_loop_post_stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(g_post.mutex);
        g_post.accepting = false;
        dropped.swap(g_post.work);
        g_post.event.reset();
        close_pipe();
    }
}

void zu_loop_post(std::function<void()> work)
{
    std::lock_guard lock(g_post.mutex);
    if (!g_post.accepting)
        return;
    g_post.work.push_back(std::move(work));
    // A full pipe already holds a wake-up; the callback takes every queued item at once.
    [[maybe_unused]] auto n = write(g_post.pipe_fds[1], "w", 1);
}
