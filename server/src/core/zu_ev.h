// Owning handles for libevent objects: each deleter accepts null and never throws.
#pragma once

#include <memory>

struct event_base;
struct event;
struct evconnlistener;
struct evhttp;
struct bufferevent;

struct zu_ev_deleter {
    void operator()(event_base *base) const noexcept;
    void operator()(event *ev) const noexcept;  // removes the event from its loop first
    void operator()(evconnlistener *listener) const noexcept;
    void operator()(evhttp *http) const noexcept;
    void operator()(bufferevent *bev) const noexcept;
};

using zu_event_base_ptr = std::unique_ptr<event_base, zu_ev_deleter>;
using zu_ev_event_ptr = std::unique_ptr<event, zu_ev_deleter>;
using zu_evconnlistener_ptr = std::unique_ptr<evconnlistener, zu_ev_deleter>;
using zu_evhttp_ptr = std::unique_ptr<evhttp, zu_ev_deleter>;
using zu_bufferevent_ptr = std::unique_ptr<bufferevent, zu_ev_deleter>;
