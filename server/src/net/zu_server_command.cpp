// The UDP command listener. A datagram is attributed to the client its header names only when it
// comes from the host of that client's session; anything else is dispatched as from no client, and
// input that names a uid it may not use is named in a folded WARN: its source can be forged, but
// then its uid has to be guessed.
#include "net/zu_server_command.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "session/zu_client_manager.h"
#include "protocol/zu_event.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "app/zu_server.h"
#include "dispatch/zu_server_handler.h"

namespace {

zu_ev_event_ptr g_command_event;

struct evbuffer_deleter {
    void operator()(evbuffer *buffer) const noexcept { evbuffer_free(buffer); }
};

// True when the socket's peer is an IPv4 peer at the sender's address (the ports may differ).
bool same_host(int fd, const sockaddr_in &sender)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.ss_family != AF_INET)
        return false;
    return reinterpret_cast<const sockaddr_in *>(&peer)->sin_addr.s_addr == sender.sin_addr.s_addr;
}

// Whether a live session runs from the sender's address.
bool sender_has_session(const sockaddr_in &sender)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    bool found = false;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *c) { found = found || strcmp(c->address, text) == 0; });
    return found;
}

// The live client the datagram speaks for, or none: a uid alone proves nothing, so the sender must
// be the host of that client's session, and an address alone proves nothing, so the uid must be
// that session's.
zu_client *attributed_client(const zu_event &request, const sockaddr_in &sender)
{
    zu_client *client = get_client_by_id(request.uid);
    if (client != nullptr && same_host(client->fd, sender))
        return client;
    if (zu_is_session_control(request.type))
        return nullptr;
    char from[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sender.sin_addr, from, sizeof from);
    if (client != nullptr)
        ZU_LOG_FOLDED(ZU_LOG_WARN, from, "Dropped a datagram from %s naming client %u, whose session is at %s",
                      from, client->uid, client->address);
    else if (sender_has_session(sender))
        ZU_LOG_FOLDED(ZU_LOG_WARN, from, "Dropped a datagram from %s naming uid %u, which no session of %s has",
                      from, request.uid, from);
    return nullptr;
}

}  // namespace

void zu_command_send(const sockaddr_in &sender, const zu_event *response)
{
    char *frame = nullptr;
    int32_t length = zu_serialize_event(response, &frame);
    if (length > 0 && svr_context.command_sock != 0)
        sendto(svr_context.command_sock, frame, static_cast<size_t>(length), 0,
               reinterpret_cast<const sockaddr *>(&sender), sizeof sender);
    if (length > 0)
        free(frame);
}

int zu_parse_datagram(const char *data, size_t length, zu_event *request)
{
    std::unique_ptr<evbuffer, evbuffer_deleter> buffer(evbuffer_new());
    if (!buffer || evbuffer_add(buffer.get(), data, length) != 0)
        return -1;
    zu_package_sizes sizes;
    zu_get_package_size(buffer.get(), &sizes);
    if (length != static_cast<uint64_t>(sizes.package_size) + 4)
        return -1;
    evbuffer_drain(buffer.get(), 8);
    return zu_parse_event(buffer.get(), request, &sizes) == 0 ? 0 : -1;
}

int run_command_server()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        ZU_LOG(ZU_LOG_ERROR, "Can not create socket.");
        return 2;
    }
    svr_context.command_sock = fd;
    if (evutil_make_socket_nonblocking(fd) != 0)
        return 3;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&svr_context.command_addr), sizeof svr_context.command_addr) != 0) {
        ZU_LOG(ZU_LOG_ERROR, "Can't start command server.");
        return 4;
    }
    // An event that cannot be added would leave the channel deaf while start-up counts it ready.
    g_command_event.reset(event_new(svr_context.base.get(), fd, EV_READ | EV_PERSIST, udp_readcb, nullptr));
    if (!g_command_event || event_add(g_command_event.get(), nullptr) != 0)
        return 5;
    ZU_LOG(ZU_LOG_DEBUG, "Command server listening on %s", svr_context.command_listener.c_str());
    return 0;
}

void stop_command_server()
{
    g_command_event.reset();
    if (svr_context.command_sock != 0) {
        close(svr_context.command_sock);
        svr_context.command_sock = 0;
    }
}

void udp_readcb(evutil_socket_t fd, short, void *)
{
    char data[ZU_COMMAND_DATAGRAM_SIZE];
    sockaddr_in sender{};
    socklen_t sender_len = sizeof sender;
    ssize_t length = recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&sender), &sender_len);
    if (length < 0) {
        ZU_LOG(ZU_LOG_DEBUG, "Error receiving data.");
        return;
    }
    zu_event request{};
    if (zu_parse_datagram(data, static_cast<size_t>(length), &request) != 0)
        return;
    zu_reply_route route{0, sender};
    zu_event *response = process_server_event(nullptr, &request, attributed_client(request, sender), route);
    zu_free_event_param(&request);
    if (response != nullptr) {
        zu_command_send(sender, response);
        zu_free_event(response);
    }
}

namespace {

// Late answers to datagrams come back through dispatch, set as the process starts whenever the
// command listener is linked in.
[[maybe_unused]] const bool k_datagram_reply_set = (zu_set_datagram_reply(zu_command_send), true);

}  // namespace
