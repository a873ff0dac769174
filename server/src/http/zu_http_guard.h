// Guards of the HTTP interface's connections that evhttp leaves open: a listener whose accept
// errors are watched (out of descriptors pauses accepting), and a deadline per connection by which
// its request must have arrived whole (evhttp's own timeout bounds each read only, which a client
// sending a byte every few seconds never reaches). Loop thread only.
#pragma once

#include <sys/socket.h>

struct event_base;
struct evhttp;
struct evhttp_request;

// Seconds a connection has for its request, from its accept or its previous answer.
constexpr int ZU_HTTP_REQUEST_SECONDS = 10;

// Binds `http` to the address through a guarded listener and sets deadlines on its connections.
// 0, or -1 when the address cannot be bound.
[[nodiscard]] int zu_http_guard_bind(evhttp *http, event_base *base, const sockaddr_storage &addr);
// The request arrived whole: its connection's deadline starts again for the next one.
void zu_http_guard_request_done(evhttp_request *req);
// Forgets the listener and every deadline; call after evhttp_free.
void zu_http_guard_stop();
