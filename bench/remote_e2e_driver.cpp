// End-to-end driver: the built server driven through norvane-remote's library on a real X server,
// each figure beside the machine's limit measured in the same run and printed as a ratio:
// - MOUSE_MOVE frames per second through the server into the X server (raw motion seen by another
//   client), beside bare XTest injection and bare loopback TCP;
// - the time from a frame's send to its raw motion event (p50, p99), beside bare XTest and a bare
//   loopback TCP round trip;
// - 200 concurrent sessions exchanging heartbeats, beside 200 bare loopback TCP echo connections.
// Every figure is the median of five rounds. Run on a display, or through bench/remote_e2e [build-dir].
#include "nv_process.h"
#include "remote_session.h"
#include "x11_observer.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using nvremote::NR_OK;

constexpr int k_rounds = 5;
constexpr int k_frames = 20000;   // frames per throughput round
constexpr int k_samples = 1000;   // latency samples per round
constexpr int k_sessions = 200;   // concurrent sessions
constexpr int k_exchanges = 50;   // heartbeat rounds over all sessions
constexpr size_t k_move_frame = 19; // a MOUSE_MOVE frame of two small values
constexpr size_t k_heartbeat_frame = 13;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// The median of the rounds of a measurement.
double median_of_rounds(const std::function<double()> &round)
{
    std::vector<double> results;
    for (int i = 0; i < k_rounds; ++i)
        results.push_back(round());
    return median(results);
}

struct latency {
    double p50 = 0; // microseconds
    double p99 = 0;
};

// Medians over the rounds of each round's p50 and p99 of `sample` (one timed exchange, in seconds).
latency latency_of(const std::function<double()> &sample)
{
    std::vector<double> p50, p99;
    for (int r = 0; r < k_rounds; ++r) {
        std::vector<double> times;
        for (int i = 0; i < k_samples; ++i)
            times.push_back(sample() * 1e6);
        p50.push_back(percentile(times, 0.50));
        p99.push_back(percentile(times, 0.99));
    }
    return {median(p50), median(p99)};
}

// Raw motion events another X client receives; nothing else moves during a round.
class motion_counter {
public:
    void wait_until_count(size_t n) const
    {
        if (!recorder_.wait_for([n](const std::vector<nv_test::raw_event> &events) { return events.size() >= n; }, 30s))
            throw std::runtime_error("raw motion events missing");
    }
    void clear() { recorder_.clear(); }

private:
    nv_test::x11_raw_recorder recorder_;
};

// ---- the server, through the client library

void send_move(nvremote::session &phone, int32_t hundredths)
{
    const zu_common_request move{hundredths, 0};
    std::string error;
    if (phone.send(MOUSE_MOVE, &move, sizeof move, &error) != NR_OK)
        throw std::runtime_error(error);
}

double server_frames_per_second(nvremote::session &phone, motion_counter &motion)
{
    motion.clear();
    const auto start = clock_type::now();
    for (int i = 0; i < k_frames; ++i)
        send_move(phone, i % 2 == 0 ? 100 : -100); // one pixel there and back: the pointer stays put
    motion.wait_until_count(k_frames);
    return k_frames / seconds_since(start);
}

double server_move_latency(nvremote::session &phone, motion_counter &motion, int *sign)
{
    motion.clear();
    const auto start = clock_type::now();
    send_move(phone, (*sign = -*sign) * 100);
    motion.wait_until_count(1);
    return seconds_since(start);
}

double server_heartbeats_per_second(std::vector<std::unique_ptr<nvremote::session>> &phones)
{
    std::string error;
    const auto start = clock_type::now();
    for (int round = 0; round < k_exchanges; ++round) {
        std::vector<uint32_t> index(phones.size());
        for (size_t i = 0; i < phones.size(); ++i)
            if (phones[i]->send(HEARTBEAT, nullptr, 0, &error, &index[i]) != NR_OK)
                throw std::runtime_error(error);
        for (size_t i = 0; i < phones.size(); ++i) {
            nvremote::frame reply;
            if (phones[i]->await(phones[i]->route(), HEARTBEAT, index[i], &reply, &error) != NR_OK)
                throw std::runtime_error(error);
        }
    }
    return k_exchanges * phones.size() / seconds_since(start);
}

std::unique_ptr<nvremote::session> open_session(int port)
{
    nvremote::session_options options;
    options.port = static_cast<uint16_t>(port);
    auto phone = std::make_unique<nvremote::session>();
    std::string error;
    if (!nv_test::wait_until([&] { return phone->open(options, &error) == NR_OK; }))
        throw std::runtime_error(error);
    return phone;
}

// ---- bare XTest on a connection of its own

class xtest_injector {
public:
    xtest_injector() : dpy_(XOpenDisplay(nullptr), XCloseDisplay)
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!dpy_ || !XTestQueryExtension(dpy_.get(), &event, &error, &major, &minor))
            throw std::runtime_error("no XTest");
    }
    // One relative motion, flushed now or left in the connection's buffer for the next flush.
    void move(int dx, bool flush = true)
    {
        XTestFakeRelativeMotionEvent(dpy_.get(), dx, 0, CurrentTime);
        if (flush)
            XFlush(dpy_.get());
    }

private:
    std::unique_ptr<Display, int (*)(Display *)> dpy_;
};

double xtest_events_per_second(xtest_injector &x, motion_counter &motion)
{
    motion.clear();
    const auto start = clock_type::now();
    // The X server's own pace: the events leave in as few writes as the buffer allows.
    for (int i = 0; i < k_frames; ++i)
        x.move(i % 2 == 0 ? 1 : -1, i == k_frames - 1);
    motion.wait_until_count(k_frames);
    return k_frames / seconds_since(start);
}

double xtest_latency(xtest_injector &x, motion_counter &motion, int *sign)
{
    motion.clear();
    const auto start = clock_type::now();
    x.move(*sign = -*sign);
    motion.wait_until_count(1);
    return seconds_since(start);
}

// ---- bare loopback TCP: an echo thread and its clients

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    std::string error;
    if (nvremote::resolve_ipv4("127.0.0.1", static_cast<uint16_t>(port), &addr, &error) != NR_OK)
        throw std::runtime_error(error);
    return addr;
}

// A listening socket on a loopback port the system picks; its port in *port.
nvremote::unique_fd listen_loopback(int backlog, int *port)
{
    nvremote::unique_fd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(fd.get(), backlog) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("loopback listener");
    *port = ntohs(addr.sin_port);
    return fd;
}

// A client socket without Nagle's delay, like the client library's.
nvremote::unique_fd connect_loopback(int port)
{
    nvremote::unique_fd fd;
    std::string error;
    if (nvremote::tcp_connect(loopback(port), nvremote::after(5s), &fd, &error) != NR_OK)
        throw std::runtime_error(error);
    return fd;
}

// Echoes every byte on every connection it accepts, on a thread of its own.
class echo_peer {
public:
    echo_peer() : listener_(listen_loopback(512, &port_)) { thread_ = std::thread([this] { run(); }); }
    ~echo_peer()
    {
        stop_ = true;
        thread_.join();
    }
    int port() const { return port_; }

private:
    void run()
    {
        std::vector<pollfd> fds = {{listener_.get(), POLLIN, 0}};
        std::vector<nvremote::unique_fd> owned;
        while (!stop_) {
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    echo(fds[i].fd);
            if (fds[0].revents & POLLIN) {
                owned.emplace_back(accept(listener_.get(), nullptr, nullptr));
                fds.push_back({owned.back().get(), POLLIN, 0});
            }
        }
    }
    static void echo(int fd)
    {
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
    }

    int port_ = 0; // set while listener_ is made, so declared before it
    nvremote::unique_fd listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void receive_exactly(int fd, size_t size)
{
    char buf[65536];
    for (size_t got = 0; got < size;) {
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, size - got), 0);
        if (n <= 0)
            throw std::runtime_error("echo closed");
        got += static_cast<size_t>(n);
    }
}

// Frames sent one per call, as the client sends them, to a thread that only reads them.
double tcp_frames_per_second()
{
    int port = 0;
    nvremote::unique_fd listener = listen_loopback(1, &port);
    std::thread drain([&] {
        nvremote::unique_fd peer(accept(listener.get(), nullptr, nullptr));
        receive_exactly(peer.get(), k_frames * k_move_frame);
    });
    nvremote::unique_fd fd = connect_loopback(port);
    const std::string frame(k_move_frame, 'm');
    const auto start = clock_type::now();
    for (int i = 0; i < k_frames; ++i)
        send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    drain.join();
    return k_frames / seconds_since(start);
}

double tcp_round_trip(int fd)
{
    const std::string frame(k_move_frame, 'm');
    const auto start = clock_type::now();
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    receive_exactly(fd, frame.size());
    return seconds_since(start);
}

double tcp_exchanges_per_second(const std::vector<nvremote::unique_fd> &fds)
{
    const std::string frame(k_heartbeat_frame, 'h');
    const auto start = clock_type::now();
    for (int round = 0; round < k_exchanges; ++round) {
        for (const nvremote::unique_fd &fd : fds)
            send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        for (const nvremote::unique_fd &fd : fds)
            receive_exactly(fd.get(), frame.size());
    }
    return k_exchanges * fds.size() / seconds_since(start);
}

// ---- report

// One line of the table; the ratio is the server's figure over the limit's.
void row(const char *what, double value, const char *unit, const char *limit_name, double limit)
{
    std::printf("| %-38s | %8.0f %-2s | %-27s | %8.0f %-2s | %5.2f |\n", what, value, unit, limit_name, limit, unit,
                value / limit);
}

void run()
{
    nv_test::server_process server(nv_test::loopback_config("WARN"));
    motion_counter motion;
    xtest_injector xtest;
    echo_peer echo;
    auto phone = open_session(server.session_port());
    int sign = 1;

    const double server_fps = median_of_rounds([&] { return server_frames_per_second(*phone, motion); });
    const double xtest_fps = median_of_rounds([&] { return xtest_events_per_second(xtest, motion); });
    const double tcp_fps = median_of_rounds([&] { return tcp_frames_per_second(); });
    nvremote::unique_fd stream = connect_loopback(echo.port());

    const latency server_lat = latency_of([&] { return server_move_latency(*phone, motion, &sign); });
    const latency xtest_lat = latency_of([&] { return xtest_latency(xtest, motion, &sign); });
    const latency tcp_lat = latency_of([&] { return tcp_round_trip(stream.get()); });

    std::vector<std::unique_ptr<nvremote::session>> phones;
    std::vector<nvremote::unique_fd> sockets;
    for (int i = 0; i < k_sessions; ++i) {
        phones.push_back(open_session(server.session_port()));
        sockets.push_back(connect_loopback(echo.port()));
    }
    const double server_hb = median_of_rounds([&] { return server_heartbeats_per_second(phones); });
    const double tcp_hb = median_of_rounds([&] { return tcp_exchanges_per_second(sockets); });

    std::printf("| %-38s | %11s | %-27s | %11s | %5s |\n", "measure (median of 5 rounds)", "norvane", "machine's limit",
                "limit", "ratio");
    std::printf("|---|---|---|---|---|\n");
    row("MOUSE_MOVE frames/s into the X server", server_fps, "/s", "bare XTest events/s", xtest_fps);
    row("MOUSE_MOVE frames/s into the X server", server_fps, "/s", "bare loopback TCP frames/s", tcp_fps);
    row("send to raw motion, p50", server_lat.p50, "us", "bare XTest, p50", xtest_lat.p50);
    row("send to raw motion, p99", server_lat.p99, "us", "bare XTest, p99", xtest_lat.p99);
    row("send to raw motion, p50", server_lat.p50, "us", "bare TCP round trip, p50", tcp_lat.p50);
    row("send to raw motion, p99", server_lat.p99, "us", "bare TCP round trip, p99", tcp_lat.p99);
    row("heartbeats/s, 200 sessions", server_hb, "/s", "bare TCP echoes/s, 200", tcp_hb);
}

} // namespace

int main()
{
    // Caught here so the server child is stopped on the way out.
    try {
        run();
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "remote_e2e_driver: %s\n", e.what());
        return 1;
    }
}
