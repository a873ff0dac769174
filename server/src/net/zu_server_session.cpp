// The TCP session listener. Each connection's bytes are cut into frames; every complete frame that
// is buffered is decoded and dispatched in turn, and the response, if any, written back.
#include "net/zu_server_session.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "net/zu_accept_guard.h"
#include "admission/zu_admission.h"
#include "session/zu_client_manager.h"
#include "protocol/zu_event.h"
#include "session/zu_held_input.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "core/zu_loop_thread.h"
#include "app/zu_server.h"
#include "dispatch/zu_server_handler.h"
#include "core/zu_utils.h"

namespace {

zu_accept_guard g_session_guard;

void close_client(zu_client *client)
{
    zu_held_input_release_all(client);
    zu_server_stats_dec_connections();
    client->state = ZU_CLIENT_CLOSED;
    bufferevent_free(client->bev);
    client->bev = nullptr;
    if (client->watchdog != nullptr) {
        event_free(client->watchdog);
        client->watchdog = nullptr;
    }
    zu_client_unref(&svr_context.clients, client);
}

std::string peer_of(const zu_client *client)
{
    char peer[64] = "unknown";
    zu_get_peer_addr(client->fd, peer, sizeof peer);
    return peer;
}

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void arm_watchdog(zu_client *client, int64_t ms)
{
    timeval timeout = {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    evtimer_add(client->watchdog, &timeout);
}

// A connection that never authorizes would hold its descriptor for ever; a silent session is
// handled as ZU_SILENCE_SECONDS says. Looks again when the session's silence could next reach it.
void watchdog_cb(evutil_socket_t, short, void *arg)
{
    auto *client = static_cast<zu_client *>(arg);
    if (client->state != ZU_CLIENT_LIVE)
        return;
    if (client->protocol_version == 0) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "Closing connection from %s: not authorized within %d s",
                      peer_of(client).c_str(), ZU_AUTHORIZE_TIMEOUT_SECONDS);
        close_client(client);
        return;
    }
    constexpr int64_t silence_ms = ZU_SILENCE_SECONDS * 1000;
    int64_t silent = now_ms() - client->last_frame_ms;
    if (silent < silence_ms) {
        arm_watchdog(client, silence_ms - silent);
        return;
    }
    if (client->admission == ZU_ADMISSION_PENDING) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address,
                      "Closing the session of phone %s at %s: it waits for an answer and sent nothing for %d s",
                      client->identity, client->address, ZU_SILENCE_SECONDS);
        close_client(client);
        return;
    }
    if (zu_held_input_any(client)) {
        ZU_LOG(ZU_LOG_INFO, "Releasing what client %u holds: nothing received for %d s", client->uid,
               ZU_SILENCE_SECONDS);
        zu_held_input_release_all(client);
    }
    arm_watchdog(client, silence_ms);
}

// A new connection refused before it was counted: its record, and with it the connection, go.
void discard(zu_client *client)
{
    zu_client_remove(&svr_context.clients, client->uid);
    zu_client_unref(&svr_context.clients, client);  // the connection's reference: frees it
}

bool start_watchdog(event_base *base, zu_client *client)
{
    client->watchdog = evtimer_new(base, watchdog_cb, client);
    client->last_frame_ms = now_ms();
    if (client->watchdog == nullptr)
        return false;
    arm_watchdog(client, ZU_AUTHORIZE_TIMEOUT_SECONDS * 1000);
    return true;
}

// Decodes the frame at the front of `input` (its length words already removed) and dispatches it;
// a frame that fails to decode is skipped whole, so the stream stays in step.
void handle_frame(zu_client *client, evbuffer *input, const zu_package_sizes &sizes)
{
    size_t body = sizes.package_size - 4;
    size_t before = evbuffer_get_length(input);
    zu_event request{};
    if (zu_parse_event(input, &request, &sizes) != 0) {
        evbuffer_drain(input, body - (before - evbuffer_get_length(input)));
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "Skipped a malformed frame of %zu bytes from client %u", body + 8,
                      client->uid);
        return;
    }
    zu_reply_route route{client->uid, {}};
    zu_event *response = process_server_event(client->bev, &request, client, route);
    zu_free_event_param(&request);
    if (response != nullptr) {
        zu_session_send(client, response);
        zu_free_event(response);
    }
}

// Handles the frame at the front of the input if it is complete. False when it must wait for more
// bytes or the connection was closed.
bool next_frame(zu_client *client, evbuffer *input)
{
    zu_package_sizes sizes;
    zu_get_package_size(input, &sizes);
    if (sizes.package_size > ZU_MAX_FRAME_SIZE) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "Closing connection from %s: frame of %u bytes exceeds the limit of %u",
                      peer_of(client).c_str(), sizes.package_size, ZU_MAX_FRAME_SIZE);
        close_client(client);
        return false;
    }
    uint64_t frame = static_cast<uint64_t>(sizes.package_size) + 4;
    if (evbuffer_get_length(input) < frame)
        return false;
    if (sizes.package_size < 4) {  // too short to hold a header length: skip it
        evbuffer_drain(input, frame);
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "Skipped a malformed frame of %u bytes from client %u",
                      static_cast<uint32_t>(frame), client->uid);
        return true;
    }
    evbuffer_drain(input, 8);
    handle_frame(client, input, sizes);
    return client->state == ZU_CLIENT_LIVE;
}

}  // namespace

int run_session_server()
{
    svr_context.session_evlistener.reset(evconnlistener_new_bind(
        svr_context.base.get(), accept_cb, nullptr, LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, -1,
        reinterpret_cast<sockaddr *>(&svr_context.session_addr), sizeof svr_context.session_addr));
    if (!svr_context.session_evlistener) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to listen for sessions on %s: %s", svr_context.session_listener.c_str(),
               strerror(errno));
        return -1;
    }
    if (zu_accept_guard_attach(g_session_guard, svr_context.session_evlistener.get(), "Session") != 0) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to watch the session listener's errors");
        svr_context.session_evlistener.reset();
        return -1;
    }
    ZU_LOG(ZU_LOG_DEBUG, "Session server listening on %s", svr_context.session_listener.c_str());
    return 0;
}

void stop_session_server()
{
    zu_accept_guard_detach(g_session_guard);
    svr_context.session_evlistener.reset();
}

void accept_cb(evconnlistener *listener, evutil_socket_t fd, sockaddr *peer, int, void *)
{
    event_base *base = evconnlistener_get_base(listener);
    // A connection that cannot be set up is closed; the server goes on serving the others.
    bufferevent *bev = bufferevent_socket_new(base, fd, BEV_OPT_CLOSE_ON_FREE);
    if (bev == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Error constructing bufferevent: closing the new connection");
        close(fd);
        return;
    }
    zu_client *client = zu_client_create(&svr_context.clients, static_cast<int32_t>(fd), bev);
    if (client == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to create client");
        bufferevent_free(bev);
        return;
    }
    if (!start_watchdog(base, client)) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to arm the authorization deadline: closing the new connection");
        discard(client);
        return;
    }
    if (!zu_admission_accept(client, peer)) {
        discard(client);
        return;
    }
    // A phone that vanished from the network is noticed after about a minute of silence.
    host_tcp_keepalive(fd, 30, 10, 3);
    zu_session_limit_reading(client, client->admission == ZU_ADMISSION_PENDING);
    zu_server_stats_inc_connections();
    bufferevent_setcb(bev, conn_readcb, nullptr, conn_eventcb, client);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
}

void conn_readcb(bufferevent *bev, void *arg)
{
    auto *client = static_cast<zu_client *>(arg);
    if (client == nullptr || client->state != ZU_CLIENT_LIVE)
        return;
    evbuffer *input = bufferevent_get_input(bev);
    // The reference keeps the record alive while its events are handled, even if a handler ends
    // the session; the input buffer is only read while the client is live.
    zu_client_ref(client);
    client->last_frame_ms = now_ms();
    while (next_frame(client, input)) {
    }
    zu_client_unref(&svr_context.clients, client);
}

void conn_eventcb(bufferevent *, short events, void *arg)
{
    if ((events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) == 0)
        return;
    auto *client = static_cast<zu_client *>(arg);
    if (client != nullptr)
        close_client(client);
    ZU_LOG(ZU_LOG_DEBUG, "Connection closed.");
}

void zu_session_send(zu_client *client, const zu_event *response)
{
    ZU_ASSERT_LOOP_THREAD();
    char *frame = nullptr;
    int32_t length = zu_serialize_event(response, &frame);
    if (length > 0 && client->state == ZU_CLIENT_LIVE)
        evbuffer_add(bufferevent_get_output(client->bev), frame, static_cast<size_t>(length));
    if (length > 0)
        free(frame);
    // A phone that does not read its answers would make the server hold them without bound.
    size_t unsent = client->state == ZU_CLIENT_LIVE ? evbuffer_get_length(bufferevent_get_output(client->bev)) : 0;
    if (unsent > ZU_MAX_UNSENT_OUTPUT) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "Closing connection from %s (client %u): %zu bytes of answers not read",
                      peer_of(client).c_str(), client->uid, unsent);
        close_client(client);
    }
}

void zu_session_limit_reading(zu_client *client, bool limited)
{
    // About 4 KiB a second, in tenths: room for AUTHORIZE, HEARTBEATs and stray frames, while a flood
    // of many waiting phones comes in slices of a few frames each that never hold the loop long.
    static const timeval tenth = {0, 100000};
    static ev_token_bucket_cfg *const waiting =
        ev_token_bucket_cfg_new(410, 1024, EV_RATE_LIMIT_MAX, EV_RATE_LIMIT_MAX, &tenth);
    if (client->bev != nullptr && bufferevent_set_rate_limit(client->bev, limited ? waiting : nullptr) != 0)
        ZU_LOG(ZU_LOG_ERROR, "Failed to %s the reading of client %u", limited ? "bound" : "unbound", client->uid);
}

void zu_session_close(bufferevent *bev)
{
    void *arg = nullptr;
    bufferevent_getcb(bev, nullptr, nullptr, nullptr, &arg);
    if (arg != nullptr)
        close_client(static_cast<zu_client *>(arg));
    else
        bufferevent_free(bev);
}

namespace {

// The registry's way to these sessions for admission and dispatch, set as the process starts
// whenever the listener is linked in.
const zu_session_ops k_session_ops{zu_session_send, zu_session_close, zu_session_limit_reading};
[[maybe_unused]] const bool k_session_ops_set = (zu_client_set_session_ops(&k_session_ops), true);

}  // namespace
