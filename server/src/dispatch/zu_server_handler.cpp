// Event dispatch: type check, authorization gate, per-client command order, then the handler.
#include "dispatch/zu_server_handler.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <iterator>
#include <memory>

#include "admission/zu_admission.h"
#include "session/zu_client_manager.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_types.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "core/zu_loop_post.h"
#include "app/zu_server.h"

namespace {

// How far a command's index may run ahead of the client's last one (this far or farther is refused):
// far more than a phone sends between two frames that arrive, far less than a forged index needs to
// shut the phone out.
constexpr uint32_t k_max_index_step = 1u << 20;

// The event being dispatched; loop thread only.
zu_reply_route g_current_route{};
const zu_client *g_current_client = nullptr;
// Set before the loop runs, read on its thread.
zu_datagram_reply g_datagram_reply = nullptr;

struct handler_row {
    zu_event_type type;
    zu_event_handler handle;
};

// The handler of every event type, in type order (the protocol's type table holds the rest of each
// type's facts).
constexpr handler_row k_handlers[] = {
    {MOUSE_MOVE, handle_mouse_move},     {MOUSE_CLICK, handle_mouse_click}, {MOUSE_SCROLL, handle_mouse_scroll},
    {KEYBOARD, handle_keyboard},         {INPUT_TEXT, handle_input_text},   {INPUT_GET, handle_input_get},
    {DISCOVER, handle_discover},         {MOUSE_STOP, handle_mouse_stop},   {CONTROL, handle_control},
    {AUTHORIZE, handle_authorize},       {HEARTBEAT, handle_heartbeat},     {SESSION_OPTION, handle_session_option},
};

constexpr bool one_handler_per_type()
{
    for (size_t i = 0; i < std::size(k_handlers); ++i)
        if (k_handlers[i].type != i + 1)
            return false;
    return true;
}
static_assert(std::size(k_handlers) == ZU_EVENT_TYPE_COUNT, "every event type has a handler");
static_assert(one_handler_per_type(), "handlers are in type order, one per type");

// Accepts a request only when its index is newer than the client's last one, and records it.
// Newer is serial-number order (RFC 1982): a wild index such as 0xFFFFFFFF is older than the
// client's ordinary ones, so it cannot shut the rest of the session out, and an index far ahead
// is refused without moving the client's. The first command is bounded too: the AUTHORIZE set the
// client's index to its own.
bool accept_index(zu_client *client, const zu_event *request)
{
    uint32_t step = request->index - client->last_index;
    if (static_cast<int32_t>(step) <= 0) {
        ZU_LOG(ZU_LOG_TRACE, "Discarding old command with index %d (current index: %d)",
               static_cast<int>(request->index), static_cast<int>(client->last_index));
        return false;
    }
    if (step >= k_max_index_step) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address,
                      "Refused command index %u of client %u at %s: %u or more ahead of its last (%u)",
                      request->index, client->uid, client->address, k_max_index_step, client->last_index);
        return false;
    }
    client->last_index = request->index;
    return true;
}

// Whether the event may reach its handler; the reasons it may not are logged here.
bool passes_gates(const zu_event *request, const zu_client *client)
{
    if (zu_is_session_control(request->type))
        return true;
    // A response is what the server sends; input in that form skipped the order check, so it could
    // be replayed.
    if (request->kind != ZU_KIND_REQUEST) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "Dropped event type %u of kind %u from %s: input acts only as a request",
                      request->type, request->kind, zu_current_peer());
        return false;
    }
    if (client == nullptr || client->protocol_version == 0) {
        ZU_LOG(ZU_LOG_DEBUG, "Dropped event type %u from uid %u: not authorized", request->type, request->uid);
        return false;
    }
    // A frame acts for the client of the session it came on, never for another one it names.
    if (request->uid != client->uid) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, client->address, "Dropped event type %u naming uid %u on the session of client %u",
                      request->type, request->uid, client->uid);
        return false;
    }
    if (!zu_admission_lets_through(client, request->type)) {
        ZU_LOG(ZU_LOG_DEBUG, "Dropped event type %u from client %u: %s", request->type, client->uid,
               zu_admission_paused() ? "input is paused" : "the phone waits for the user's answer");
        return false;
    }
    return true;
}

}  // namespace

zu_event *process_server_event(bufferevent *bev, zu_event *request, zu_client *client, const zu_reply_route &route)
{
    if (request == nullptr)
        return nullptr;
    g_current_route = route;
    g_current_client = client;
    // The record may go while the event is handled; nothing may read it through here afterwards.
    struct forget_client {
        ~forget_client() { g_current_client = nullptr; }
    } forget;
    const zu_event_type_row *row = zu_event_type_find(request->type);
    if (row == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Unknown event type: %d", static_cast<int>(request->type));
        return nullptr;
    }
    if (!passes_gates(request, client))
        return nullptr;
    bool ordered = client != nullptr && (row->flags & ZU_TYPE_ORDERED) != 0;
    if (ordered && !accept_index(client, request))
        return nullptr;
    if (request->type != HEARTBEAT)
        ZU_LOG(ZU_LOG_TRACE, "Processing event type: %d, index: %d", static_cast<int>(request->type),
               static_cast<int>(request->index));
    return k_handlers[request->type - 1].handle(bev, request);
}

bool zu_is_session_control(uint32_t type)
{
    return zu_event_type_has(type, ZU_TYPE_BEFORE_AUTH);
}

const zu_reply_route &zu_current_reply_route()
{
    return g_current_route;
}

const char *zu_current_peer()
{
    if (g_current_client != nullptr)
        return g_current_client->address;
    static char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &g_current_route.sender.sin_addr, text, sizeof text) == nullptr)
        return "unknown";
    return text;
}

void zu_set_datagram_reply(zu_datagram_reply send)
{
    g_datagram_reply = send;
}

void zu_send_later(const zu_reply_route &route, zu_event *response)
{
    // Owned until it is sent: a post the loop never runs (it is stopping) frees it unsent.
    auto held = std::shared_ptr<zu_event>(response, zu_free_event);
    zu_loop_post([route, held] {
        if (route.session_uid == 0) {
            if (g_datagram_reply != nullptr)
                g_datagram_reply(route.sender, held.get());
        } else if (zu_client *client = get_client_by_id(route.session_uid)) {
            zu_client_send(client, held.get());
        }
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
