// Blocking IPv4 sockets with deadlines: addresses, TCP connects, whole sends and readiness waits.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace nvremote {

using deadline = std::chrono::steady_clock::time_point;

// Results of the client's network calls; an error text goes with every negative one.
enum remote_result : int {
    NR_OK = 0,
    NR_FAILED = -1,  // the call failed (refused, unreachable, malformed)
    NR_TIMEOUT = -2, // nothing came before the deadline
    NR_CLOSED = -3,  // the peer closed the connection
};

deadline after(std::chrono::milliseconds timeout);

// Owns one socket descriptor.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd();
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept;
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

// An IPv4 literal or a host name with a port. NR_OK, or NR_FAILED with the reason.
[[nodiscard]] int resolve_ipv4(const std::string &host, uint16_t port, sockaddr_in *addr, std::string *error);

// "192.0.2.1:45102"; without the port when `with_port` is false.
std::string address_text(const sockaddr_in &addr, bool with_port = true);

// A TCP connection (no Nagle delay: every frame is a gesture step). NR_OK, NR_TIMEOUT, or NR_FAILED
// with the reason ("connection refused").
[[nodiscard]] int tcp_connect(const sockaddr_in &addr, deadline until, unique_fd *out, std::string *error);

// A UDP socket connected to the address, so only its datagrams are received. NR_OK or NR_FAILED.
[[nodiscard]] int udp_connect(const sockaddr_in &addr, unique_fd *out, std::string *error);

// Sends every byte. NR_OK, NR_CLOSED, or NR_FAILED with the reason.
[[nodiscard]] int send_all(int fd, std::string_view bytes, std::string *error);

// Waits until the socket has something to read. NR_OK, NR_TIMEOUT or NR_FAILED.
[[nodiscard]] int wait_readable(int fd, deadline until);

// The text of an errno value, as "connection refused".
std::string error_text(int err);

} // namespace nvremote
