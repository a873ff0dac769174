// Test support: a phone's side of a session over loopback TCP.
#include "nv_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zu_msgpack.h"

namespace nv_test {

namespace {

void put_be32(std::string &out, uint32_t value)
{
    uint32_t be = htonl(value);
    out.append(reinterpret_cast<const char *>(&be), 4);
}

uint32_t get_be32(const std::string &bytes, size_t at)
{
    uint32_t be;
    bytes.copy(reinterpret_cast<char *>(&be), 4, at);
    return ntohl(be);
}

int try_connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

std::string encode_frame(uint32_t uid, uint32_t type, uint32_t kind, uint32_t index, const std::string &params)
{
    zu_msgpack_writer header;
    zu_msgpack_start_array(&header, 4);
    for (uint32_t v : {uid, type, kind, index})
        zu_msgpack_write_uint(&header, v);
    std::string out;
    put_be32(out, static_cast<uint32_t>(4 + header.size + params.size()));
    put_be32(out, static_cast<uint32_t>(header.size));
    out.append(header.data, header.size);
    return out + params;
}

session_client::session_client(int port, std::chrono::milliseconds timeout)
{
    wait_until([&] { return (fd_ = try_connect(port)) >= 0; }, timeout);
}

session_client::~session_client()
{
    if (fd_ >= 0)
        close(fd_);
}

void session_client::send_bytes(const std::string &bytes) const
{
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void session_client::send(uint32_t type, uint32_t index, const std::string &params, uint32_t uid) const
{
    send_bytes(encode_frame(uid, type, 1, index, params));
}

bool session_client::fill(std::chrono::milliseconds timeout)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return true;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
}

std::optional<frame> session_client::receive(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto complete = [&] { return buffer_.size() >= 4 && buffer_.size() >= get_be32(buffer_, 0) + 4ull; };
    while (!complete()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left))
            return std::nullopt;
    }
    frame f;
    size_t length = get_be32(buffer_, 0) + 4ull;
    uint32_t header_size = get_be32(buffer_, 4);
    f.bytes = buffer_.substr(0, length);
    buffer_.erase(0, length);
    zu_msgpack_reader r(f.bytes.data() + 8, header_size);
    zu_msgpack_expect_array(&r);
    f.uid = zu_msgpack_expect_u32(&r);
    f.type = zu_msgpack_expect_u32(&r);
    f.kind = zu_msgpack_expect_u32(&r);
    f.index = zu_msgpack_expect_u32(&r);
    f.params = f.bytes.substr(8 + header_size);
    return f;
}

bool session_client::closed_by_server(std::chrono::milliseconds timeout)
{
    return wait_until([&] { return eof_ || !fill(10ms); }, timeout);
}

std::optional<frame> session_client::authorize(uint32_t client_type, uint32_t version, uint32_t index)
{
    zu_msgpack_writer params;
    zu_msgpack_start_array(&params, 2);
    zu_msgpack_write_uint(&params, client_type);
    zu_msgpack_write_uint(&params, version);
    send(10, index, std::string(params.data, params.size));
    return receive();
}

}  // namespace nv_test
