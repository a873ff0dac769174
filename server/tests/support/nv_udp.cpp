// Test support: a UDP socket on a loopback address.
#include "nv_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nv_test {

namespace {

sockaddr_in loopback(const std::string &ip, int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    return addr;
}

}  // namespace

// A failed bind closes the socket before throwing, since no destructor runs for an object whose
// constructor threw.
udp_socket::udp_socket(const std::string &ip, int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0))
{
    sockaddr_in addr = loopback(ip, port);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("cannot bind UDP " + ip + ":" + std::to_string(port));
    }
}

udp_socket::~udp_socket()
{
    close(fd_);
}

int udp_socket::port() const
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // After binding port 0, this reads back the port the kernel picked.
    getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

void udp_socket::send_to(int port, const std::string &bytes, const std::string &ip) const
{
    sockaddr_in addr = loopback(ip, port);
    // The sendto result is ignored, so a datagram that does not go out shows only as a missing
    // reply.
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
}

std::optional<std::string> udp_socket::receive(std::chrono::milliseconds timeout) const
{
    pollfd p{fd_, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both give nullopt; the timeout is passed as whole
    // milliseconds.
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // 65536 bytes holds any UDP payload, so a datagram is never cut short; the string is then
    // resized to the received length.
    std::string data(65536, '\0');
    ssize_t n = recv(fd_, data.data(), data.size(), 0);
    if (n < 0)
        return std::nullopt;
    data.resize(static_cast<size_t>(n));
    return data;
}

}  // namespace nv_test
