// The TCP session listener: accepts phone connections, reads their frames, dispatches the events
// and writes the responses back. Main thread only.
#pragma once

#include <event2/util.h>

#include <cstddef>
#include <cstdint>

struct bufferevent;
struct evconnlistener;
struct sockaddr;
struct zu_client;
struct zu_event;

// Frames announcing more than this many bytes close their connection.
constexpr uint32_t ZU_MAX_FRAME_SIZE = 1024 * 1024;

// A phone's answers the server has not been able to send yet beyond this close its session: it
// is not reading them.
constexpr size_t ZU_MAX_UNSENT_OUTPUT = 1024 * 1024;
// A connection that has not authorized this long after it was accepted is closed.
constexpr int ZU_AUTHORIZE_TIMEOUT_SECONDS = 10;
// A session that sent nothing this long is silent: one waiting for the user's answer is closed (it
// would hold a place among the phones waiting), and what an admitted one holds is released (a
// phone that froze mid-drag must not leave a button or Shift down until its connection times out).
constexpr int ZU_SILENCE_SECONDS = 30;

// Starts listening on the configured session address. 0, or -1 when the listener cannot be created.
[[nodiscard]] int run_session_server();
// Stops accepting sessions (those open stay until the clients are cleaned up).
void stop_session_server();
void accept_cb(evconnlistener *listener, evutil_socket_t fd, sockaddr *addr, int len, void *arg);
void conn_readcb(bufferevent *bev, void *arg);
void conn_eventcb(bufferevent *bev, short events, void *arg);
// Ends a session from the server's side: the client is closed and its connection freed.
void zu_session_close(bufferevent *bev);
// Bounds how fast the server reads what a phone waiting for the user's answer sends (true), or lifts
// the bound once it is admitted (false): a waiting phone's flood must not keep the loop from the
// phones the user allowed.
void zu_session_limit_reading(zu_client *client, bool limited);
// Writes a response to the client's connection if it is still live.
void zu_session_send(zu_client *client, const zu_event *response);
