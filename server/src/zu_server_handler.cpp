// Event dispatch: type check, authorization gate, per-client command order, then the handler.
#include "zu_server_handler.h"

#include <cstdlib>
#include <memory>
#include <iterator>

#include "zu_admission.h"
#include "zu_client_manager.h"
#include "zu_event.h"
#include "zu_logger.h"
#include "zu_loop_post.h"
#include "zu_server.h"
#include "zu_server_command.h"
#include "zu_server_session.h"

namespace {

struct handler_entry {
    uint32_t type;
    zu_event_handler handler;
};

constexpr handler_entry event_handlers[] = {
    {MOUSE_MOVE, handle_mouse_move},   {MOUSE_STOP, handle_mouse_stop},
    {MOUSE_CLICK, handle_mouse_click}, {MOUSE_SCROLL, handle_mouse_scroll},
    {KEYBOARD, handle_keyboard},       {INPUT_TEXT, handle_input_text},
    {INPUT_GET, handle_input_get},     {DISCOVER, handle_discover},
    {AUTHORIZE, handle_authorize},     {HEARTBEAT, handle_heartbeat},
    {SESSION_OPTION, handle_session_option}, {CONTROL, handle_control},
};
static_assert(std::size(event_handlers) == 12);

zu_event_handler find_handler(uint32_t type)
{
    for (const auto &entry : event_handlers)
        if (entry.type == type)
            return entry.handler;
    return nullptr;
}

bool is_session_control(uint32_t type)
{
    return type == DISCOVER || type == AUTHORIZE || type == HEARTBEAT;
}

// Accepts a request only when its index is newer than the client's last one, and records it.
// Newer is serial-number order (RFC 1982): a wild index such as 0xFFFFFFFF is older than the
// client's ordinary ones, so it cannot shut the rest of the session out. The first index may be
// any but 0, as before.
bool accept_index(zu_client *client, const zu_event *request)
{
    bool first = client->last_index == 0 && request->index != 0;
    if (!first && static_cast<int32_t>(request->index - client->last_index) <= 0) {
        ZU_LOG(ZU_LOG_TRACE, "Discarding old command with index %d (current index: %d)",
               static_cast<int>(request->index), static_cast<int>(client->last_index));
        return false;
    }
    client->last_index = request->index;
    return true;
}

// The route of the event being dispatched; loop thread only.
zu_reply_route g_current_route{};

}  // namespace

zu_event *process_server_event(bufferevent *bev, zu_event *request, zu_client *client, const zu_reply_route &route)
{
    if (request == nullptr)
        return nullptr;
    zu_event_handler handler = find_handler(request->type);
    if (handler == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Unknown event type: %d", static_cast<int>(request->type));
        return nullptr;
    }
    if (!is_session_control(request->type) && (client == nullptr || client->protocol_version == 0)) {
        ZU_LOG(ZU_LOG_DEBUG, "Dropped event type %u from uid %u: not authorized", request->type, request->uid);
        return nullptr;
    }
    // A frame acts for the client of the session it came on, never for another one it names.
    if (!is_session_control(request->type) && request->uid != client->uid) {
        ZU_LOG(ZU_LOG_WARN, "Dropped event type %u naming uid %u on the session of client %u", request->type,
               request->uid, client->uid);
        return nullptr;
    }
    if (!zu_admission_lets_through(client, request->type)) {
        ZU_LOG(ZU_LOG_DEBUG, "Dropped event type %u from client %u: %s", request->type, client->uid,
               zu_admission_paused() ? "input is paused" : "the phone waits for the user's answer");
        return nullptr;
    }
    bool ordered = client != nullptr && request->kind == ZU_KIND_REQUEST && !is_session_control(request->type);
    if (ordered && !accept_index(client, request))
        return nullptr;
    if (request->type != HEARTBEAT)
        ZU_LOG(ZU_LOG_TRACE, "Processing event type: %d, index: %d", static_cast<int>(request->type),
               static_cast<int>(request->index));
    g_current_route = route;
    return handler(bev, request);
}

const zu_reply_route &zu_current_reply_route()
{
    return g_current_route;
}

void zu_send_later(const zu_reply_route &route, zu_event *response)
{
    // Owned until it is sent: a post the loop never runs (it is stopping) frees it unsent.
    auto held = std::shared_ptr<zu_event>(response, zu_free_event);
    zu_loop_post([route, held] {
        if (route.session_uid == 0)
            zu_command_send(route.sender, held.get());
        else if (zu_client *client = get_client_by_id(route.session_uid))
            zu_session_send(client, held.get());
    });
}

zu_event *assign_response(const zu_event *request, uint64_t size)
{
    auto *response = static_cast<zu_event *>(calloc(1, sizeof(zu_event)));
    if (response == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to allocate response event");
        return nullptr;
    }
    response->kind = ZU_KIND_RESPONSE;
    response->index = request->index;
    response->uid = request->uid;
    response->type = request->type;
    if (size == 0)
        return response;
    response->params_size = size;
    response->params = calloc(1, size);
    if (response->params == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to allocate response parameters");
        free(response);
        return nullptr;
    }
    return response;
}
