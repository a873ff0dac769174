// Requests to the server's HTTP control interface: one request per connection, MessagePack bodies.
#include "remote_http.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace nvremote {

namespace {

std::string request_text(const sockaddr_in &addr, const std::string &method, const std::string &path,
                         std::string_view body)
{
    // Connection: close makes the server end the connection after replying, which is how read_all
    // knows the reply is complete.
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + address_text(addr) + "\r\nConnection: close\r\n";
    // A POST always carries Content-Type and Content-Length, so an empty POST sends
    // Content-Length: 0.
    if (!body.empty() || method == "POST") {
        text += "Content-Type: application/x-msgpack\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text.append("\r\n").append(body);
}

// Reads until the server closes the connection. NR_OK, NR_TIMEOUT or NR_FAILED.
int read_all(int fd, deadline until, std::string *out, std::string *error)
{
    char buf[16384];
    for (;;) {
        // Every wait uses the same deadline, so the whole read is bounded by until rather than
        // each recv separately.
        if (wait_readable(fd, until) != NR_OK) {
            *error = "no complete HTTP reply in time";
            return NR_TIMEOUT;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0) {
            return NR_OK;
        }
        // On EINTR the loop appends nothing and waits again.
        if (n < 0 && errno != EINTR) {
            *error = "receive: " + error_text(errno);
            return NR_FAILED;
        }
        out->append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
}

// Splits "HTTP/1.1 200 OK\r\nheaders\r\n\r\nbody"; the body is cut to Content-Length when there is one.
bool parse_reply(const std::string &raw, http_reply *reply)
{
    const size_t head_end = raw.find("\r\n\r\n");
    const size_t line_end = raw.find("\r\n");
    // The reply needs a blank line ending the headers and must start with "HTTP/".
    if (head_end == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) {
        return false;
    }
    const std::string status_line = raw.substr(0, line_end);
    const size_t space = status_line.find(' ');
    // The status is the number after the first space: "HTTP/1.1 404 Not Found" gives 404 and
    // reason "Not Found". A status line without a space gives status 0, which fails the check at
    // the end.
    reply->status = space == std::string::npos ? 0 : std::atoi(status_line.c_str() + space + 1);
    const size_t reason_at = status_line.find(' ', space + 1);
    reply->reason = reason_at == std::string::npos ? "" : status_line.substr(reason_at + 1);
    reply->body = raw.substr(head_end + 4);
    // Walks each header line between the status line and the blank line; find + 2 steps past each
    // CRLF.
    for (size_t at = line_end + 2; at < head_end; at = raw.find("\r\n", at) + 2) {
        if (strncasecmp(raw.c_str() + at, "Content-Length:", 15) == 0) {
            // The body is cut to the smaller of what arrived and what was declared, so a short
            // body is never padded.
            reply->body.resize(std::min<size_t>(reply->body.size(), std::strtoul(raw.c_str() + at + 15, nullptr, 10)));
        }
    }
    return reply->status > 0;
}

} // namespace

int http_request(const sockaddr_in &addr, const std::string &method, const std::string &path, std::string_view body,
                 deadline until, http_reply *reply, std::string *error)
{
    unique_fd fd;
    // Each step runs only if the previous one returned NR_OK, so rc and *error carry the first
    // failure. The socket is closed when fd leaves scope.
    int rc = tcp_connect(addr, until, &fd, error);
    if (rc == NR_OK) {
        rc = send_all(fd.get(), request_text(addr, method, path, body), error);
    }
    std::string raw;
    if (rc == NR_OK) {
        rc = read_all(fd.get(), until, &raw, error);
    }
    if (rc == NR_OK && !parse_reply(raw, reply)) {
        *error = "malformed HTTP reply from " + address_text(addr);
        return NR_FAILED;
    }
    return rc;
}

} // namespace nvremote
