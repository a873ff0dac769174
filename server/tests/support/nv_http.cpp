// Test support: HTTP requests over loopback and MessagePack decoded by python3-msgpack.
#include "nv_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "protocol/zu_msgpack.h"

namespace nv_test {

namespace {

// Returns a connected TCP socket, or -1 when the socket cannot be made or the connection fails.
int connect_to(const std::string &ip, int port)
{
    // A zeroed sockaddr_storage fits both families, and fields that are never set below stay 0.
    sockaddr_storage addr{};
    socklen_t len;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&addr);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&addr);
    // The text is tried as an IPv4 literal first; anything else is taken as IPv6.
    if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *v4;
    } else {
        inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *v6;
    }
    // The socket's family comes from the address just filled in, so it always matches `len`.
    int fd = socket(addr.ss_family, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Everything the peer sends until it closes, or until the timeout passes.
std::string read_all(int fd, std::chrono::milliseconds timeout)
{
    std::string data;
    char buf[4096];
    // The deadline is fixed once, so `timeout` bounds the whole read, not each wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // The poll wait is recomputed each time round. On timeout or poll error, whatever has
        // arrived is returned.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return data;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // recv returning 0 means the peer closed. With "Connection: close" that is the normal end
        // of the reply.
        if (n <= 0)
            return data;
        data.append(buf, static_cast<size_t>(n));
    }
}

http_reply parse_reply(const std::string &data)
{
    http_reply reply;
    // Without a status line and a blank line ending the head, the reply keeps status 0.
    size_t head_end = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos)
        return reply;
    size_t line_end = data.find("\r\n");
    // Fixed offsets: in "HTTP/1.1 404 Not Found" the status is 404 (offset 9) and the reason is
    // "Not Found" (from offset 13 to the line end).
    reply.status = std::stoi(data.substr(9, 3));
    reply.reason = data.substr(13, line_end - 13);
    // Each header line lies between the status line and the blank line. Its name is lowercased and
    // its value starts after the colon and any spaces.
    for (size_t at = line_end + 2; at < head_end;) {
        size_t end = data.find("\r\n", at);
        std::string line = data.substr(at, end - at);
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char &c : name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // A repeated header name keeps only its last value.
        reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = end + 2;
    }
    // The body is everything after the head, read to close. Content-Length and chunking are not
    // interpreted.
    reply.body = data.substr(head_end + 4);
    return reply;
}

}  // namespace

http_reply http_raw(int port, const std::string &bytes, const std::string &ip, std::chrono::milliseconds timeout)
{
    int fd = connect_to(ip, port);
    // A failed connection gives a default reply, whose status 0 means no reply.
    if (fd < 0)
        return {};
    // send may take only part of the bytes, so it loops. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE. After a failure, whatever reply was sent is still read.
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    http_reply reply = parse_reply(read_all(fd, timeout));
    close(fd);
    return reply;
}

http_reply http_send(int port, const http_request &request, const std::string &ip)
{
    std::string host = request.host;
    if (host.empty())
        host = (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
    std::string text = request.method + " " + request.path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (!request.content_type.empty())
        text += "Content-Type: " + request.content_type + "\r\n";
    // Content-Length is sent only for POST and PUT, even as "0" for an empty body.
    if (request.method == "POST" || request.method == "PUT")
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    return http_raw(port, text + "\r\n" + request.body, ip);
}

std::string msgpack_json(const std::string &bytes)
{
    // The temporary folder and its file are removed when this returns, after python has read them.
    temp_dir dir;
    const std::string path = dir.file("body.msgpack");
    write_file(path, bytes);
    // The system interpreter, where python3-msgpack is installed (a user's PATH may lead elsewhere).
    const std::string command =
        "/usr/bin/python3 -c 'import json, msgpack, sys\n"
        "try:\n"
        "    print(json.dumps(msgpack.unpackb(open(sys.argv[1], \"rb\").read(), raw=False)))\n"
        "except Exception as e:\n"
        "    print(\"error: %s\" % e)' " + path;
    std::string out;
    // If popen fails, `out` stays empty.
    if (FILE *pipe = popen(command.c_str(), "r")) {
        for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe))
            out += static_cast<char>(c);
        pclose(pipe);
    }
    // Drops the newline print adds, so the result is the JSON or "error: ..." text alone.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string phones_answer(const std::string &action, const std::string &identity)
{
    zu_msgpack_writer w;
    // The map's declared pair count must match the pairs written: 1 without an identity, 2 with
    // one.
    zu_msgpack_start_map(&w, identity.empty() ? 1 : 2);
    zu_msgpack_write_cstr(&w, "action");
    zu_msgpack_write_cstr(&w, action.c_str());
    if (!identity.empty()) {
        zu_msgpack_write_cstr(&w, "identity");
        zu_msgpack_write_cstr(&w, identity.c_str());
    }
    return std::string(w.data, w.size);
}

}  // namespace nv_test
