// Network endpoints of the built server over loopback, each beside the machine's bare limit measured
// in the same run:
// - command channel: HEARTBEAT datagrams answered, one at a time and 32 in flight, beside a bare UDP
//   echo thread doing the same exchanges;
// - HTTP: GET /status on one kept-alive connection, beside a bare TCP thread answering a request of
//   the same size with a reply of about the same size.
// The server is started from NV_SERVER_BIN, else from ../server/server beside this program's folder.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// HEARTBEAT request of uid 0, index 1: the smallest frame the server answers.
const std::string heartbeat("\x00\x00\x00\x09\x00\x00\x00\x05\x94\x00\x0b\x01\x01", 13);
const std::string status_request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr size_t bare_reply_size = 256;  // a /status reply with no client is about this long
constexpr int window = 32;

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A socket of the type bound to 127.0.0.1 on a port the system chooses.
int bound_socket(int type)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in addr = loopback(0);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    return fd;
}

int port_of(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

int free_port(int type)
{
    int fd = bound_socket(type);
    int port = port_of(fd);
    close(fd);
    return port;
}

std::string server_binary()
{
    if (const char *bin = getenv("NV_SERVER_BIN"))
        return bin;
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "server" / "server").string();
}

// The built server on free loopback ports, logging nothing, stopped with SIGINT at the end.
class server_run {
public:
    server_run() : dir_(fs::temp_directory_path() / ("nv-endpoints-bench-" + std::to_string(getpid())))
    {
        fs::create_directories(dir_);
        std::ofstream(dir_ / "server.conf") << "[logger]\nlevel=OFF\nuse_console=0\nuse_system_log=0\n"
                                            << "[session]\nlistener=127.0.0.1:" << free_port(SOCK_STREAM) << "\n"
                                            << "[command]\nlistener=127.0.0.1:" << command_port_ << "\n"
                                            << "[http]\nlistener=127.0.0.1:" << http_port_ << "\n";
        const std::string bin = server_binary();
        const std::string conf = (dir_ / "server.conf").string();
        const std::string discovery = std::to_string(free_port(SOCK_DGRAM));
        pid_ = fork();
        if (pid_ == 0) {
            setenv("NV_DISCOVERY_PORT", discovery.c_str(), 1);
            setenv("HOME", dir_.c_str(), 1);
            execl(bin.c_str(), bin.c_str(), conf.c_str(), nullptr);
            _exit(127);
        }
    }
    ~server_run()
    {
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        fs::remove_all(dir_);
    }
    server_run(const server_run &) = delete;
    server_run &operator=(const server_run &) = delete;

    int command_port() const { return command_port_; }
    int http_port() const { return http_port_; }

private:
    fs::path dir_;
    int command_port_ = free_port(SOCK_DGRAM);
    int http_port_ = free_port(SOCK_STREAM);
    pid_t pid_ = -1;
};

// A thread that calls `serve` whenever its socket is readable, until the object goes away.
class serving_thread {
public:
    serving_thread(int fd, std::function<void(int)> serve)
        : fd_(fd), thread_([this, serve] {
              while (!stop_) {
                  pollfd p{fd_, POLLIN, 0};
                  if (poll(&p, 1, 100) > 0)
                      serve(fd_);
              }
          })
    {
    }
    ~serving_thread()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    serving_thread(const serving_thread &) = delete;
    serving_thread &operator=(const serving_thread &) = delete;

    int port() const { return port_of(fd_); }

private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void echo_datagram(int fd)
{
    char buf[256];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n > 0)
        sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), len);
}

bool receive_datagram(int fd)
{
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    return poll(&p, 1, 1000) > 0 && recv(fd, buf, sizeof buf, 0) > 0;
}

// `in_flight` exchanges per iteration, all sent before the first answer is awaited.
void exchange_datagrams(benchmark::State &state, int port, int in_flight)
{
    int fd = bound_socket(SOCK_DGRAM);
    const sockaddr_in to = loopback(port);
    auto send = [&] { sendto(fd, heartbeat.data(), heartbeat.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to); };
    for (int tries = 0; tries < 100; ++tries) {  // the server may still be starting
        send();
        if (receive_datagram(fd))
            break;
    }
    for (auto _ : state) {
        for (int i = 0; i < in_flight; ++i)
            send();
        for (int i = 0; i < in_flight; ++i)
            if (!receive_datagram(fd)) {
                state.SkipWithError("an answer was lost");
                break;
            }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * in_flight);
}

void bare_udp_echo(benchmark::State &state)
{
    serving_thread echo(bound_socket(SOCK_DGRAM), echo_datagram);
    exchange_datagrams(state, echo.port(), static_cast<int>(state.range(0)));
}
BENCHMARK(bare_udp_echo)->Arg(1)->Arg(window)->UseRealTime();

void command_heartbeat(benchmark::State &state)
{
    server_run server;
    exchange_datagrams(state, server.command_port(), static_cast<int>(state.range(0)));
}
BENCHMARK(command_heartbeat)->Arg(1)->Arg(window)->UseRealTime();

int connect_to(int port)
{
    for (int tries = 0; tries < 200; ++tries) {  // the server may still be starting
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(port);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Reads until `done` holds for what was read; false when the peer closes first.
bool read_until(int fd, std::string &data, const std::function<bool(const std::string &)> &done)
{
    char buf[4096];
    while (!done(data)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        data.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// A whole HTTP reply: its headers and the Content-Length bytes after them.
bool http_reply_complete(const std::string &data)
{
    size_t head = data.find("\r\n\r\n");
    size_t length = data.find("Content-Length: ");
    return head != std::string::npos && length != std::string::npos &&
           data.size() >= head + 4 + std::stoul(data.substr(length + 16));
}

// The bare peer of a GET: reads a request of the same size, writes a reply of the bare size.
void answer_request(int listener)
{
    int fd = accept(listener, nullptr, nullptr);
    const std::string reply(bare_reply_size, 'x');
    std::string request;
    while (read_until(fd, request, [](const std::string &d) { return d.size() >= status_request.size(); })) {
        request.erase(0, status_request.size());
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    close(fd);
}

void request_replies(benchmark::State &state, int port, const std::function<bool(const std::string &)> &complete)
{
    int fd = connect_to(port);
    for (auto _ : state) {
        std::string reply;
        send(fd, status_request.data(), status_request.size(), MSG_NOSIGNAL);
        if (!read_until(fd, reply, complete)) {
            state.SkipWithError("the connection closed");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}

void bare_tcp_request(benchmark::State &state)
{
    int listener = bound_socket(SOCK_STREAM);
    listen(listener, 1);
    serving_thread peer(listener, answer_request);
    request_replies(state, peer.port(), [](const std::string &d) { return d.size() >= bare_reply_size; });
}
BENCHMARK(bare_tcp_request)->UseRealTime();

void http_get_status(benchmark::State &state)
{
    server_run server;
    request_replies(state, server.http_port(), http_reply_complete);
}
BENCHMARK(http_get_status)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
