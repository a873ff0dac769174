// Deleters of the owning libevent handles.
#include "core/zu_ev.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

// Each deleter checks for null itself, so it can also be called directly with a null handle.
void zu_ev_deleter::operator()(event_base *base) const noexcept
{
    if (base != nullptr)
        event_base_free(base);
}

void zu_ev_deleter::operator()(event *ev) const noexcept
{
    if (ev != nullptr)
        event_free(ev);  // event_free deletes a pending event before freeing it
}

void zu_ev_deleter::operator()(evconnlistener *listener) const noexcept
{
    if (listener != nullptr)
        evconnlistener_free(listener);
}

// Freeing the evhttp is left to libevent, which decides what happens to its bound sockets and open
// requests.
void zu_ev_deleter::operator()(evhttp *http) const noexcept
{
    if (http != nullptr)
        evhttp_free(http);
}

void zu_ev_deleter::operator()(bufferevent *bev) const noexcept
{
    if (bev != nullptr)
        bufferevent_free(bev);
}
