// Finding servers: the DISCOVER request on UDP port 45101 and the answers collected until a deadline.
#include "remote_discover.h"

#include "remote_frame.h"
#include "remote_net.h"

#include "protocol/zu_event.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace nvremote {

namespace {

// Reads answers until the deadline; datagrams that are no DISCOVER answer are skipped.
void collect(int fd, deadline until, std::vector<found_server> *found)
{
    // Each pass waits for a datagram before the deadline; once wait_readable reports a timeout or
    // a failure the loop ends, and whatever was gathered stays in *found.
    while (wait_readable(fd, until) == NR_OK) {
        char buf[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        frame_buffer in;
        frame f;
        uint32_t port_value = 0;
        // A datagram must hold exactly one frame: frame_length is the big-endian length word plus
        // 4, and it must equal the datagram's size. Receive errors, empty datagrams and any
        // mismatch are skipped.
        if (n <= 0 || frame_length(buf, static_cast<size_t>(n)) != static_cast<uint64_t>(n)) {
            continue;
        }
        in.append(buf, static_cast<size_t>(n));
        // A fresh frame_buffer per datagram means take sees only this datagram's frame. Requests,
        // other types and answers with a wrong shape or magic are dropped.
        if (in.take(&f) != 1 || f.type != DISCOVER || f.kind != ZU_KIND_RESPONSE ||
            !decode_discover_reply(f, &port_value)) {
            continue;
        }
        const found_server server{address_text(from, false), discovered_port(port_value)};
        // Answers are deduplicated by address and port, so a server whose answer arrives twice is
        // listed once. Entries already in *found before the call also count.
        const bool known = std::any_of(found->begin(), found->end(), [&](const found_server &s) {
            return s.address == server.address && s.session_port == server.session_port;
        });
        if (!known) {
            found->push_back(server);
        }
    }
}

} // namespace

uint16_t discovered_port(uint32_t port_value)
{
    // Swaps the low two bytes and drops everything above them: a port value of 0x1234 gives port
    // 0x3412.
    return static_cast<uint16_t>((port_value & 0xFF) << 8 | (port_value >> 8 & 0xFF));
}

int discover(const std::string &to, uint16_t port, std::chrono::milliseconds wait, std::vector<found_server> *found,
             std::string *error)
{
    sockaddr_in addr{};
    if (resolve_ipv4(to, port, &addr, error) != NR_OK) {
        return NR_FAILED;
    }
    unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (fd.get() < 0 || setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        *error = "socket: " + error_text(errno);
        return NR_FAILED;
    }
    const std::string request = encode_frame(0, DISCOVER, ZU_KIND_REQUEST, 0, discover_params());
    if (sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
        *error = "cannot send the discovery request to " + address_text(addr) + ": " + error_text(errno);
        return NR_FAILED;
    }
    // Always NR_OK once the request is out, even if nobody answered before the deadline.
    collect(fd.get(), after(wait), found);
    return NR_OK;
}

} // namespace nvremote
