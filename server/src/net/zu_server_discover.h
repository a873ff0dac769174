// The discovery responder: answers DISCOVER datagrams on UDP port 45101 with the session port, on a
// thread of its own.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

// The port phones broadcast to.
constexpr uint16_t ZU_DISCOVERY_PORT = 45101;

// The responder's socket: 0 while there is none, and the address it is bound to.
struct zu_discover_socket {
    int32_t sock;
    sockaddr_in addr;
};

extern zu_discover_socket svr;
// The responder's thread runs while this is non-zero; changed only by exchange.
extern std::atomic<int32_t> run;

// Binds the discovery port (ZU_DISCOVERY_PORT, or NV_DISCOVERY_PORT from the environment so that
// several servers can run on one host) and starts the responder's thread. 0 once the thread runs,
// also when the port could not be bound (a WARN; zu_discovery_bound tells); -1 when the thread
// cannot start.
[[nodiscard]] int run_discovery_server();
// True while the responder holds its port and answers phones.
bool zu_discovery_bound();
// Stops and joins the thread and closes the socket. The result of the close, or the run flag's
// previous value when there was no socket.
int stop_discovery_server();
// A bound broadcast socket on the IPv4 any-address and `port` stored in `record`. 0, or -1.
[[nodiscard]] int create_broadcast_server(uint16_t port, zu_discover_socket *record);
// The thread's body: answers requests until the run flag is cleared.
void run_loop();
