// Test support: a UDP socket on a loopback address (or any address of the network namespace it is
// made in), for the command and discovery channels.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "nv_process.h"

namespace nv_test {

class udp_socket {
public:
    // Bound to ip:port (port 0: any free one); throws when the address cannot be bound.
    explicit udp_socket(const std::string &ip = "127.0.0.1", int port = 0);
    ~udp_socket();
    udp_socket(const udp_socket &) = delete;
    udp_socket &operator=(const udp_socket &) = delete;

    int port() const;
    void send_to(int port, const std::string &bytes, const std::string &ip = "127.0.0.1") const;
    // The next datagram, or nothing when none arrives in time.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = 5s) const;

private:
    int fd_ = -1;
};

}  // namespace nv_test
