// Accept errors of a listener: out of descriptors pauses accepting for a moment, anything else is
// logged and accepting goes on.
#include "net/zu_accept_guard.h"

#include <event2/event.h>
#include <event2/listener.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/zu_logger.h"

namespace {

constexpr timeval k_pause = {1, 0};
constexpr time_t k_warning_interval = 60;

// The guards by listener: the error callback's argument belongs to whoever set the accept
// callback (evhttp, for the HTTP listener), so the guard is found by the listener instead.
std::vector<zu_accept_guard *> g_guards;

bool out_of_descriptors(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

void resume_cb(evutil_socket_t, short, void *arg)
{
    auto *guard = static_cast<zu_accept_guard *>(arg);
    evconnlistener_enable(guard->listener);
}

void accept_error_cb(evconnlistener *listener, void *)
{
    auto it = std::find_if(g_guards.begin(), g_guards.end(), [&](auto *g) { return g->listener == listener; });
    if (it == g_guards.end())
        return;
    zu_accept_guard *guard = *it;
    int err = EVUTIL_SOCKET_ERROR();
    if (!out_of_descriptors(err)) {
        ZU_LOG(ZU_LOG_DEBUG, "%s listener: accept() failed: %s", guard->name, strerror(err));
        return;
    }
    time_t now = time(nullptr);
    if (now - guard->last_warning >= k_warning_interval) {
        ZU_LOG(ZU_LOG_WARN, "%s listener: accept() failed: %s; not accepting for a moment", guard->name,
               strerror(err));
        guard->last_warning = now;
    }
    evconnlistener_disable(guard->listener);
    event_add(guard->resume.get(), &k_pause);
}

}  // namespace

int zu_accept_guard_attach(zu_accept_guard &guard, evconnlistener *listener, const char *name)
{
    guard.name = name;
    guard.listener = listener;
    guard.resume.reset(evtimer_new(evconnlistener_get_base(listener), resume_cb, &guard));
    if (!guard.resume)
        return -1;
    evconnlistener_set_error_cb(listener, accept_error_cb);
    g_guards.push_back(&guard);
    return 0;
}

void zu_accept_guard_detach(zu_accept_guard &guard)
{
    std::erase(g_guards, &guard);
    guard.resume.reset();
    guard.listener = nullptr;
}
