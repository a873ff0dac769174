// A channel of frames to the server: the TCP session or a UDP socket on the command channel.
#include "remote_link.h"

#include <sys/socket.h>

#include <cerrno>

namespace nvremote {

int frame_link::connect_stream(const sockaddr_in &addr, deadline until, std::string *error)
{
    datagram_ = false;
    // Bytes left from a previous connection are discarded so they cannot join frames from the new
    // one.
    in_.clear();
    return tcp_connect(addr, until, &fd_, error);
}

int frame_link::connect_datagram(const sockaddr_in &addr, std::string *error)
{
    datagram_ = true;
    in_.clear();
    return udp_connect(addr, &fd_, error);
}

int frame_link::send(std::string_view bytes, std::string *error)
{
    if (!datagram_) {
        return send_all(fd_.get(), bytes, error);
    }
    // A datagram is sent with one call. A short send counts as failure, since a partial frame
    // would be dropped by the receiver.
    if (::send(fd_.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        *error = "send on the command channel: " + error_text(errno);
        return NR_FAILED;
    }
    return NR_OK;
}

int frame_link::fill(std::string *error)
{
    char buf[65536];
    ssize_t n;
    // Interrupted receives are retried.
    while ((n = recv(fd_.get(), buf, sizeof buf, 0)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        *error = "receive: " + error_text(errno);
        return NR_FAILED;
    }
    // Zero bytes means the peer closed only on a stream. An empty datagram passes the check below
    // and appends nothing.
    if (n == 0 && !datagram_) {
        *error = "the server closed the connection";
        return NR_CLOSED;
    }
    // A datagram is one whole frame or nothing, as the server reads them.
    if (!datagram_ || frame_length(buf, static_cast<size_t>(n)) == static_cast<uint64_t>(n)) {
        in_.append(buf, static_cast<size_t>(n));
    }
    return NR_OK;
}

int frame_link::receive(frame *out, deadline until, std::string *error)
{
    for (;;) {
        // take returns -1 for a frame whose header failed; that frame is already drained, so the
        // loop simply reads on. Frames buffered by an earlier fill are returned without touching
        // the socket.
        if (in_.take(out) > 0) {
            return NR_OK;
        }
        if (wait_readable(fd_.get(), until) != NR_OK) {
            *error = "no answer from the server in time";
            return NR_TIMEOUT;
        }
        const int rc = fill(error);
        if (rc != NR_OK) {
            return rc;
        }
    }
}

} // namespace nvremote
