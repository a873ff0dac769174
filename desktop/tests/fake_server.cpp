// Stands in for the server in the desktop's tests: a program named "server" (or copied as
// "norvane-server") that exits 0 only on SIGTERM and says "ready" once it is set up. Without arguments
// it does nothing else, as a developer's own ./server might. With "CONFIG PORT [PID]" it also answers
// every HTTP request on 127.0.0.1:PORT as the server answers GET /status, with only the two keys that
// say who it is: its pid (or the PID it is told to claim) and CONFIG with its links resolved.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void put_be(std::string &out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xff);
}

// {"pid": pid, "config_path": config} in MessagePack.
std::string status_body(int32_t pid, const std::string &config)
{
    std::string out = "\x82\xa3pid\xd2";
    put_be(out, uint32_t(pid), 4);
    out += "\xab" "config_path\xda";
    put_be(out, config.size(), 2);
    return out + config;
}

int listen_on(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        std::perror("fake server: listen");
        std::exit(2);
    }
    return fd;
}

// One answer per connection, after the request's head has come (HTTP/1.0: closing ends the body).
void answer(int client, const std::string &body)
{
    std::string request;
    char chunk[512];
    ssize_t n = 0;
    while (request.find("\r\n\r\n") == std::string::npos && (n = read(client, chunk, sizeof chunk)) > 0)
        request.append(chunk, size_t(n));
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/x-msgpack\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(client, reply.data(), reply.size()) != ssize_t(reply.size()))
        std::perror("fake server: write");
    close(client);
}

} // namespace

int main(int argc, char **argv)
{
    struct sigaction action = {};
    action.sa_handler = [](int) { _exit(0); };
    sigaction(SIGTERM, &action, nullptr);
    const int listener = argc > 2 ? listen_on(std::atoi(argv[2])) : -1;
    std::puts("ready");
    std::fflush(stdout);
    if (listener < 0)
        for (;;)
            pause();
    char resolved[PATH_MAX];
    const std::string config = realpath(argv[1], resolved) != nullptr ? resolved : argv[1];
    const std::string body = status_body(argc > 3 ? std::atoi(argv[3]) : int32_t(getpid()), config);
    for (;;)
        if (const int client = accept(listener, nullptr, nullptr); client >= 0)
            answer(client, body);
}
