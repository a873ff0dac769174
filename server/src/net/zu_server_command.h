// The UDP command listener: one frame per datagram, dispatched like a session's frames and answered
// to the sender. Main thread only, except zu_parse_datagram, which any thread may use.
#pragma once

#include <event2/util.h>
#include <netinet/in.h>

#include <cstddef>

struct zu_event;

// Largest datagram read; the rest of a longer one is discarded by the socket.
constexpr size_t ZU_COMMAND_DATAGRAM_SIZE = 2048;

// Binds the command socket to the configured address and registers it on the event loop.
// 0 listening; 2 no socket; 3 not made non-blocking; 4 not bound; 5 no read event.
[[nodiscard]] int run_command_server();
// Removes the read event and closes the socket; safe when nothing was started.
void stop_command_server();
void udp_readcb(evutil_socket_t fd, short events, void *arg);
// Sends a response to a datagram's sender from the command socket.
void zu_command_send(const sockaddr_in &sender, const zu_event *response);

// Decodes a datagram that is exactly one frame into `request`, whose parameter block the caller
// then releases with zu_free_event_param. 0, or -1 when the length is not the frame's or the frame
// does not decode (nothing to release). Keeps no state.
[[nodiscard]] int zu_parse_datagram(const char *data, size_t length, zu_event *request);
