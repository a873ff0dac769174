// The discovery responder. Its thread touches only the frame codec, its own socket `svr`, the run
// flag `run` (atomic), the wake pipe, the session port (set before the thread starts) and the
// logger; it never dispatches events or reads the client registry. The main thread starts it and,
// at teardown, clears the flag, wakes it through the pipe and joins it.
#include "net/zu_server_discover.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "core/zu_logger.h"
#include "app/zu_server.h"
#include "net/zu_server_command.h"

zu_discover_socket svr;
std::atomic<int32_t> run{1};

namespace {

// Largest datagram looked at; the rest of a longer one is discarded by the socket.
constexpr size_t k_datagram_size = 512;

std::thread g_thread;
// Closing the write end wakes the loop out of its wait (a blocked receive cannot be interrupted
// portably).
int g_wake[2] = {-1, -1};

uint16_t discovery_port()
{
    const char *text = getenv("NV_DISCOVERY_PORT");
    if (text == nullptr)
        return ZU_DISCOVERY_PORT;
    char *end = nullptr;
    long port = strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && port > 0 && port <= 65535 ? static_cast<uint16_t>(port)
                                                                       : ZU_DISCOVERY_PORT;
}

void close_fd(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Blocks until the socket has a datagram or an error to collect (true) or the responder is being
// stopped (false).
bool wait_for_datagram()
{
    pollfd fds[] = {{g_wake[0], POLLIN, 0}, {svr.sock, POLLIN, 0}};
    nfds_t count = svr.sock > 0 ? 2 : 1;  // without a port it only waits to be stopped
    return poll(fds, count, -1) > 0 && count == 2 && fds[1].revents != 0;
}

// The first 32 bits of the decoded block, whatever the event's type: a DISCOVER request carries the
// magic there, and so may any block that starts with a 32-bit value.
bool carries_magic(const zu_event &request)
{
    uint32_t magic = 0;
    if (request.params != nullptr && request.params_size >= sizeof magic)
        memcpy(&magic, request.params, sizeof magic);
    return magic == ZU_DISCOVER_MAGIC;
}

void send_reply(const sockaddr_in &sender)
{
    // The port goes out in network byte order read as a number, so the reply carries it with its two
    // bytes exchanged: the phones in the field swap them back.
    zu_discover_response block{ZU_DISCOVER_MAGIC, svr_context.session_addr.sin_port};
    zu_event reply{DISCOVER, ZU_KIND_RESPONSE, 0, 0, &block, sizeof block};
    char *frame = nullptr;
    int32_t length = zu_serialize_event(&reply, &frame);
    if (length <= 0)
        return;
    sendto(svr.sock, frame, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr *>(&sender),
           sizeof sender);
    free(frame);
}

// At most k_answers_per_second answers a second to one sender, so the responder cannot be used to
// flood a third party with answers to forged requests. The discovery thread's own state.
constexpr uint32_t k_answers_per_second = 10;
struct sender_window {
    time_t second;
    uint32_t answered;
};
std::unordered_map<uint32_t, sender_window> g_windows;

bool within_rate(const sockaddr_in &sender)
{
    time_t now = time(nullptr);
    if (g_windows.size() > 4096)
        std::erase_if(g_windows, [&](const auto &entry) { return entry.second.second != now; });
    sender_window &w = g_windows[sender.sin_addr.s_addr];
    if (w.second != now)
        w = {now, 0};
    return ++w.answered <= k_answers_per_second;
}

void answer(const char *data, size_t length, const sockaddr_in &sender)
{
    if (!within_rate(sender)) {
        ZU_LOG(ZU_LOG_DEBUG, "Discovery: over %u answers a second to this sender, dropped", k_answers_per_second);
        return;
    }
    zu_event request{};
    if (zu_parse_datagram(data, length, &request) != 0)
        return;
    bool valid = carries_magic(request);
    zu_free_event_param(&request);
    if (!valid)
        return;
    ZU_LOG(ZU_LOG_DEBUG, "Discovery accepted.");
    send_reply(sender);
}

}  // namespace

int create_broadcast_server(uint16_t port, zu_discover_socket *record)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        ZU_LOG(ZU_LOG_DEBUG, "socket creation failed");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ZU_LOG(ZU_LOG_DEBUG, "setsockopt (SO_BROADCAST) failed");
        close(fd);
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    record->sock = fd;
    record->addr = addr;
    return 0;
}

int run_discovery_server()
{
    run.exchange(1);
    // A port in use costs only discovery: phones can still connect by address, so the responder
    // counts as started and the server as running.
    uint16_t port = discovery_port();
    if (create_broadcast_server(port, &svr) != 0)
        ZU_LOG(ZU_LOG_WARN, "Discovery port %u cannot be bound: phones will not find this server by broadcast",
               static_cast<unsigned>(port));
    try {
        if (pipe(g_wake) != 0)
            throw std::system_error(errno, std::generic_category());
        g_thread = std::thread(run_loop);
    } catch (const std::system_error &e) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to start the discovery thread: %s", e.what());
        stop_discovery_server();
        return -1;
    }
    return 0;
}

int stop_discovery_server()
{
    int32_t was = run.exchange(0);
    close_fd(&g_wake[1]);
    if (g_thread.joinable()) {
        g_thread.join();
        ZU_LOG(ZU_LOG_DEBUG, "Discovery server stopped");
    }
    close_fd(&g_wake[0]);
    if (svr.sock <= 0)
        return was;
    int rc = close(svr.sock);
    svr.sock = 0;
    return rc;
}

bool zu_discovery_bound()
{
    return svr.sock > 0;
}

void run_loop()
{
    if (svr.sock > 0)
        ZU_LOG(ZU_LOG_DEBUG, "Discovery server listening on port %d", ntohs(svr.addr.sin_port));
    char data[k_datagram_size];
    while (run.load() != 0) {
        if (!wait_for_datagram())
            continue;
        sockaddr_in sender{};
        socklen_t sender_len = sizeof sender;
        ssize_t length = recvfrom(svr.sock, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&sender), &sender_len);
        if (length >= 0)
            answer(data, static_cast<size_t>(length), sender);
    }
}
