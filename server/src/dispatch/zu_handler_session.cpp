// Session control handlers: admission, pointer scale option, heartbeat and discovery on a channel.
#include <arpa/inet.h>
#include <event2/bufferevent.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "input/input_queue.h"
#include "admission/zu_admission.h"
#include "session/zu_client_manager.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "input/zu_mouse_filter.h"
#include "app/zu_server.h"
#include "dispatch/zu_server_handler.h"
#include "core/zu_utils.h"

namespace {

struct free_deleter {
    void operator()(char *text) const noexcept { free(text); }
};

// The reason of the last refusal on this thread, owned here.
thread_local std::unique_ptr<char, free_deleter> AUTHORIZE_ERROR;

bool refuse(const char *reason)
{
    AUTHORIZE_ERROR.reset(strdup(reason));
    return false;
}

// How often the display scale is read again at most, however often phones authorize.
constexpr time_t k_scale_refresh_seconds = 10;

// The answer carries the scale last read: reading it takes a display connection, which the network
// loop must not wait for, so it is read again on the input thread.
void refresh_scale_later()
{
    static time_t last = 0;
    time_t now = time(nullptr);
    if (now - last < k_scale_refresh_seconds)
        return;
    last = now;
    input_queue_call(0, zu_primary_scale_refresh);
}

void fill_admitted(zu_authorize_response *block, const zu_client *client)
{
    block->uid = client->uid;
    block->session_port = ntohs(svr_context.session_addr.sin_port);
    block->command_port = ntohs(svr_context.command_addr.sin_port);
    const char *macs = svr_context.macs != nullptr ? svr_context.macs : "";
    block->mac_list = strdup(macs);
    block->display_scale = zu_primary_scale();
}

// Binds an admitted client to its session connection; a pending one learns, the first time, how
// to allow it. The first AUTHORIZE's index is where the client's commands start: the bound on index
// jumps then holds from its first command on. None when no live client owns the socket, in which
// case the connection is closed.
zu_client *bind_client(bufferevent *bev, const zu_authorize_request &request, uint32_t index)
{
    int fd = static_cast<int>(bufferevent_getfd(bev));
    zu_client *client = zu_client_find_by_fd(&svr_context.clients, fd);
    if (client == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Authorize failed: no client bound to fd=%d, closing connection", fd);
        zu_client_close_session(bev);
        return nullptr;
    }
    bool first = client->protocol_version == 0;
    client->bev = bev;
    client->protocol_version = request.version;
    client->client_type = request.client_type;
    ZU_LOG(ZU_LOG_INFO, "Client %u authorized with protocol version %u", client->uid, request.version);
    if (first) {
        client->last_index = index;
        zu_admission_announce(client);
    }
    return client;
}

}  // namespace

bool authorize(const void *params)
{
    AUTHORIZE_ERROR.reset();
    const auto *request = static_cast<const zu_authorize_request *>(params);
    if (request == nullptr)
        return refuse("Unknown error");
    if (request->version == 0)
        return refuse("Client version too low, upgrade please.");
    if (request->client_type == 1 || request->client_type == 2)
        return true;
    return refuse("Invalid client type");
}

const char *get_authorize_error()
{
    return AUTHORIZE_ERROR.get();
}

zu_event *handle_authorize(bufferevent *bev, zu_event *request)
{
    if (request == nullptr || request->params == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid authorize event or parameters");
        return nullptr;
    }
    uint32_t version = static_cast<const zu_authorize_request *>(request->params)->version;
    zu_event *response = assign_response(request, sizeof(zu_authorize_response));
    if (response == nullptr)
        return nullptr;
    auto *block = static_cast<zu_authorize_response *>(response->params);
    block->result = authorize(request->params);
    block->server_constant = 2;
    block->version = version;
    if (!block->result) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Authorization failed: %s", get_authorize_error());
        block->mac_list = strdup("");
        block->display_scale = 1.0f;
        return response;
    }
    const auto &params = *static_cast<const zu_authorize_request *>(request->params);
    zu_client *client = bev != nullptr ? bind_client(bev, params, request->index) : nullptr;
    if (client == nullptr) {
        zu_free_event(response);
        return nullptr;
    }
    fill_admitted(block, client);
    refresh_scale_later();
    zu_mouse_filter_set_algorithms_enabled(client->mouse_filter, true);
    return response;
}

zu_event *handle_session_option(bufferevent *, zu_event *request)
{
    if (request == nullptr || request->params == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "SESSION_OPTION event missing parameters");
        return nullptr;
    }
    zu_client *client = zu_client_find_by_uid(&svr_context.clients, request->uid);
    if (client == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "SESSION_OPTION: client not found for uid=%u", request->uid);
        return nullptr;
    }
    if (client->mouse_filter == nullptr)
        return nullptr;
    float scale = static_cast<const zu_session_option *>(request->params)->pointer_scale;
    if (!std::isfinite(scale)) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "SESSION_OPTION: pointer_scale %f refused for client %u", scale, client->uid);
        return nullptr;
    }
    if (!(scale > 0.0f))
        scale = 1.0f;
    zu_mouse_filter_set_pointer_scale(client->mouse_filter, scale);
    ZU_LOG(ZU_LOG_DEBUG, "SESSION_OPTION set pointer_scale=%.3f for client %u", scale, client->uid);
    return nullptr;
}

zu_event *handle_heartbeat(bufferevent *, zu_event *request)
{
    if (request == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Invalid heartbeat event");
        return nullptr;
    }
    zu_event *response = assign_response(request, 0);
    if (response == nullptr)
        ZU_LOG(ZU_LOG_ERROR, "Failed to allocate response event");
    return response;
}

zu_event *handle_discover(bufferevent *, zu_event *request)
{
    if (request == nullptr || request->params == nullptr ||
        static_cast<const zu_discover_request *>(request->params)->magic != ZU_DISCOVER_MAGIC)
        return nullptr;
    zu_event *response = assign_response(request, sizeof(zu_discover_response));
    if (response == nullptr)
        return nullptr;
    auto *block = static_cast<zu_discover_response *>(response->params);
    block->magic = ZU_DISCOVER_MAGIC;
    block->port = ntohs(svr_context.session_addr.sin_port);
    return response;
}
