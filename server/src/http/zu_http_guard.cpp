// Guards of the HTTP interface's connections: the listener's accept errors, and a deadline per
// connection by which its request must have arrived whole.
#include "http/zu_http_guard.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

#include <memory>
#include <unordered_map>

#include "net/zu_accept_guard.h"
#include "core/zu_logger.h"

namespace {

// A connection's deadline. The bufferevent holds one reference of ours until the deadline is
// dropped, so the timer never looks at freed memory (evhttp may free the connection first).
struct deadline {
    bufferevent *bev;
    zu_ev_event_ptr timer;
};

zu_accept_guard g_http_accept_guard;
std::unordered_map<bufferevent *, std::unique_ptr<deadline>> g_deadlines;

constexpr timeval k_request_time = {ZU_HTTP_REQUEST_SECONDS, 0};

void drop(bufferevent *bev)
{
    auto it = g_deadlines.find(bev);
    if (it == g_deadlines.end())
        return;
    g_deadlines.erase(it);
    bufferevent_decref(bev);
}

void deadline_cb(evutil_socket_t, short, void *arg)
{
    bufferevent *bev = static_cast<deadline *>(arg)->bev;
    // evhttp clears a connection's callbacks when it lets it go; one still set is still reading.
    bufferevent_data_cb reading = nullptr;
    bufferevent_getcb(bev, &reading, nullptr, nullptr, nullptr);
    if (reading != nullptr) {
        ZU_LOG(ZU_LOG_WARN, "Closing an HTTP connection: no whole request within %d s", ZU_HTTP_REQUEST_SECONDS);
        // As evhttp's own read timeout would: the connection is dropped without an answer.
        bufferevent_trigger_event(bev, BEV_EVENT_READING | BEV_EVENT_TIMEOUT, 0);
    }
    drop(bev);
}

bufferevent *new_connection_cb(event_base *base, void *)
{
    bufferevent *bev = bufferevent_socket_new(base, -1, BEV_OPT_CLOSE_ON_FREE);
    if (bev == nullptr)
        return nullptr;
    auto entry = std::make_unique<deadline>(deadline{bev, nullptr});
    entry->timer.reset(evtimer_new(base, deadline_cb, entry.get()));
    if (!entry->timer || evtimer_add(entry->timer.get(), &k_request_time) != 0)
        return bev;  // served without a deadline rather than not at all
    bufferevent_incref(bev);
    g_deadlines.emplace(bev, std::move(entry));
    return bev;
}

// evhttp is done with the connection: its descriptor closes now, not at the deadline.
void connection_closed_cb(evhttp_connection *connection, void *)
{
    drop(evhttp_connection_get_bufferevent(connection));
}

}  // namespace

int zu_http_guard_bind(evhttp *http, event_base *base, const sockaddr_storage &addr)
{
    socklen_t length = addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    evconnlistener *listener = evconnlistener_new_bind(base, nullptr, nullptr,
                                                       LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1,
                                                       reinterpret_cast<const sockaddr *>(&addr), length);
    if (listener == nullptr)
        return -1;
    if (evhttp_bind_listener(http, listener) == nullptr) {
        evconnlistener_free(listener);
        return -1;
    }
    if (zu_accept_guard_attach(g_http_accept_guard, listener, "HTTP") != 0)
        ZU_LOG(ZU_LOG_WARN, "HTTP listener: accept errors are not watched");
    evhttp_set_bevcb(http, new_connection_cb, nullptr);
    return 0;
}

void zu_http_guard_request_done(evhttp_request *req)
{
    evhttp_connection *connection = evhttp_request_get_connection(req);
    auto it = g_deadlines.find(evhttp_connection_get_bufferevent(connection));
    if (it == g_deadlines.end())
        return;
    evhttp_connection_set_closecb(connection, connection_closed_cb, nullptr);
    evtimer_add(it->second->timer.get(), &k_request_time);
}

void zu_http_guard_stop()
{
    zu_accept_guard_detach(g_http_accept_guard);
    while (!g_deadlines.empty())
        drop(g_deadlines.begin()->first);
}
