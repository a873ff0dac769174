// Blocking IPv4 sockets with deadlines: addresses, TCP connects, whole sends and readiness waits.
#include "remote_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace nvremote {

namespace {

// Milliseconds left until the deadline, for poll: 0 once it has passed.
int poll_timeout(deadline until)
{
    // steady_clock keeps deadlines immune to wall-clock changes; the remainder is truncated to
    // whole milliseconds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A passed deadline gives 0, so poll still checks readiness once without blocking.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int fail(std::string *error, const std::string &text)
{
    *error = text;
    return NR_FAILED;
}

// Waits for a non-blocking connect to finish; its errno (0 on success), or ETIMEDOUT.
int finish_connect(int fd, deadline until)
{
    pollfd p{fd, POLLOUT, 0};
    int ready;
    // Each retry after EINTR recomputes the time left, so interruptions do not extend the
    // deadline.
    while ((ready = poll(&p, 1, poll_timeout(until))) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        return ETIMEDOUT;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR holds the result of the pending connect, 0 when it succeeded.
    if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        return errno;
    }
    return err;
}

int set_blocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

} // namespace

deadline after(std::chrono::milliseconds timeout)
{
    return std::chrono::steady_clock::now() + timeout;
}

unique_fd::~unique_fd()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

unique_fd &unique_fd::operator=(unique_fd &&other) noexcept
{
    if (this != &other) {
        // old takes the previous descriptor and closes it on leaving scope. Self-assignment
        // changes nothing.
        unique_fd old(fd_);
        fd_ = other.release();
    }
    return *this;
}

int unique_fd::release()
{
    // The caller takes ownership; this object no longer closes it.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string error_text(int err)
{
    std::string text = strerror(err);
    // The first letter is lowered so the text reads inside messages like "cannot connect to ...:
    // connection refused".
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

int resolve_ipv4(const std::string &host, uint16_t port, sockaddr_in *addr, std::string *error)
{
    *addr = {};
    addr->sin_family = AF_INET;
    addr->sin_port = htons(port);
    // A numeric address is used directly without a lookup; otherwise getaddrinfo is asked for IPv4
    // results and the first is taken.
    if (inet_pton(AF_INET, host.c_str(), &addr->sin_addr) == 1) {
        return NR_OK;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        return fail(error, "cannot resolve " + host + ": " + gai_strerror(rc));
    }
    addr->sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return NR_OK;
}

std::string address_text(const sockaddr_in &addr, bool with_port)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    // With with_port the text is "address:port", the port converted back from network order.
    return with_port ? std::string(text) + ":" + std::to_string(ntohs(addr.sin_port)) : std::string(text);
}

int tcp_connect(const sockaddr_in &addr, deadline until, unique_fd *out, std::string *error)
{
    unique_fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The socket is non-blocking only during connect, so the deadline can bound it. It is set back
    // to blocking afterwards for the plain send and recv calls.
    if (fd.get() < 0 || set_blocking(fd.get(), false) != 0) {
        return fail(error, "socket: " + error_text(errno));
    }
    // An immediate success gives 0; EINPROGRESS means the connect is waited for until the
    // deadline.
    int err = connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        err = finish_connect(fd.get(), until);
    }
    // ETIMEDOUT, whether from the wait or from connect itself, is reported as NR_TIMEOUT rather
    // than NR_FAILED.
    if (err == ETIMEDOUT) {
        *error = "timed out connecting to " + address_text(addr);
        return NR_TIMEOUT;
    }
    if (err != 0 || set_blocking(fd.get(), true) != 0) {
        return fail(error, "cannot connect to " + address_text(addr) + ": " + error_text(err != 0 ? err : errno));
    }
    const int on = 1;
    // TCP_NODELAY sends small frames at once instead of holding them for coalescing. Its failure
    // is ignored.
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *out = std::move(fd);
    return NR_OK;
}

int udp_connect(const sockaddr_in &addr, unique_fd *out, std::string *error)
{
    unique_fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a UDP socket fixes the peer, so plain send and recv work, and datagrams from
    // other sources are not delivered to it.
    if (fd.get() < 0 || connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        return fail(error, "cannot open the command channel to " + address_text(addr) + ": " + error_text(errno));
    }
    *out = std::move(fd);
    return NR_OK;
}

int send_all(int fd, std::string_view bytes, std::string *error)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = errno == EPIPE || errno == ECONNRESET ? "the server closed the connection"
                                                           : "send: " + error_text(errno);
            // A closed or reset peer gives NR_CLOSED, distinct from other failures, so callers can
            // end the session.
            return errno == EPIPE || errno == ECONNRESET ? NR_CLOSED : NR_FAILED;
        }
        sent += static_cast<size_t>(n);
    }
    return NR_OK;
}

int wait_readable(int fd, deadline until)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, poll_timeout(until))) < 0 && errno == EINTR) {
    }
    // Any reported event counts as readable, including hang-up and error, so the following recv is
    // what reports them. A poll failure is NR_FAILED.
    return ready > 0 ? NR_OK : ready == 0 ? NR_TIMEOUT : NR_FAILED;
}

} // namespace nvremote
