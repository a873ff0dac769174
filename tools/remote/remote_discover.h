// Finding servers: the DISCOVER request broadcast (or sent to one address) on UDP port 45101, and the
// answers collected until a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace nvremote {

constexpr uint16_t NR_DISCOVERY_PORT = 45101;

struct found_server {
    std::string address; // the IPv4 address that answered
    uint16_t session_port = 0;
};

// The session port a discovery answer names: the responder sends the port with its two bytes
// exchanged, an order phones rely on.
uint16_t discovered_port(uint32_t port_value);

// Sends the request to `to` (an address, or "255.255.255.255" for the local network) on `port` (the
// discovery port, 45101, unless a server was started on another) and collects one entry per answering
// address until `wait` has passed. NR_OK (possibly with nothing found), or NR_FAILED
// with the reason.
[[nodiscard]] int discover(const std::string &to, uint16_t port, std::chrono::milliseconds wait, std::vector<found_server> *found,
                           std::string *error);

} // namespace nvremote
