// Test support: a phone's side of a session over loopback TCP, on norvane-remote's client library.
#include "nv_session.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nv_test {

// Each attempt gets one second; attempts repeat until connect_stream returns NR_OK or `timeout`
// passes. Errors are discarded and nothing is thrown when every attempt fails, so callers check
// connected().
session_client::session_client(int port, std::chrono::milliseconds timeout, const std::string &ip)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // `ip` must be dotted IPv4 text.
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    std::string ignored;
    wait_until([&] { return link_.connect_stream(addr, nvremote::after(1s), &ignored) == nvremote::NR_OK; }, timeout);
}

void session_client::send_bytes(const std::string &bytes)
{
    std::string ignored;
    (void)link_.send(bytes, &ignored);
}

void session_client::send(uint32_t type, uint32_t index, const std::string &params, uint32_t uid)
{
    send_bytes(encode_frame(uid, type, 1, index, params));
}

std::optional<frame> session_client::receive(std::chrono::milliseconds timeout)
{
    frame f;
    std::string ignored;
    // A timeout, a close and any other non-OK result all give nullopt, so callers cannot tell them
    // apart here.
    if (link_.receive(&f, nvremote::after(timeout), &ignored) != nvremote::NR_OK)
        return std::nullopt;
    return f;
}

bool session_client::closed_by_server(std::chrono::milliseconds timeout)
{
    const nvremote::deadline until = nvremote::after(timeout);
    frame f;
    std::string ignored;
    int rc;
    // Frames still queued before the close are read and dropped. The loop stops on the first
    // non-OK result, and a passed deadline gives false unless that result is NR_CLOSED or
    // NR_FAILED.
    while ((rc = link_.receive(&f, until, &ignored)) == nvremote::NR_OK) {
    }
    return rc == nvremote::NR_CLOSED || rc == nvremote::NR_FAILED;
}

std::optional<frame> session_client::authorize(uint32_t client_type, uint32_t version, uint32_t index)
{
    send(10, index, nvremote::authorize_params(client_type, version));
    std::optional<frame> reply = receive();
    nvremote::authorize_reply admitted;
    // The uid is updated only for a reply that decodes with a set result; a refused or unreadable
    // reply keeps the earlier uid.
    if (reply && nvremote::decode_authorize_reply(*reply, &admitted) && admitted.result)
        uid_ = admitted.uid;
    return reply;
}

int connect_from(int host, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    // `host` fills the low byte: host 2 gives 127.0.0.2. Port 0 lets the kernel choose the source
    // port.
    local.sin_addr.s_addr = htonl(0x7F000000 | static_cast<uint32_t>(host));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    // On bind or connect failure the socket is closed and -1 is returned; otherwise the caller
    // owns the returned descriptor.
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace nv_test
