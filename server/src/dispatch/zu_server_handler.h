// Event dispatch and the handlers of every event type. Everything here runs on the main thread;
// input operations are handed to the input thread, and answers that need one come back later.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct bufferevent;
struct zu_client;
struct zu_event;

// Where an answer that is ready only later goes: the session of the client with `session_uid`, or,
// for 0, the sender of a command datagram.
struct zu_reply_route {
    uint32_t session_uid;
    sockaddr_in sender;
};

// A handler takes the session connection the event came in on (none for the command channel) and
// the request, and returns a new response event for the caller to send and free, or none.
using zu_event_handler = zu_event *(*)(bufferevent *bev, zu_event *request);

// Checks the type, the authorization gate and the client's command order, then runs the handler.
// `client` is the record the event belongs to, or none; `route` where a late answer goes.
// Returns the handler's response or none.
zu_event *process_server_event(bufferevent *bev, zu_event *request, zu_client *client, const zu_reply_route &route);

// Session control (DISCOVER, AUTHORIZE and HEARTBEAT): handled for any peer, known or not.
bool zu_is_session_control(uint32_t type);

// Inside a handler: where a late answer to the event being handled goes, and the address of the
// peer that sent it (for lines folded per peer).
const zu_reply_route &zu_current_reply_route();
const char *zu_current_peer();
// How a late answer reaches a command datagram's sender. The command listener sets it when it is
// linked in: it dispatches datagrams, so dispatch does not call it directly. (Sessions are reached
// through the client registry.)
using zu_datagram_reply = void (*)(const sockaddr_in &sender, const zu_event *response);
void zu_set_datagram_reply(zu_datagram_reply send);
// From any thread: sends a response along its route on the loop's thread, and frees it. A session
// that has ended meanwhile gets nothing.
void zu_send_later(const zu_reply_route &route, zu_event *response);

// A response to `request`: kind 2, the request's type, index and uid, and a zeroed parameter
// block of `size` bytes (none for 0). None when memory runs out.
zu_event *assign_response(const zu_event *request, uint64_t size);

// Admission check: true for client type 1 or 2 with a non-zero version. A refusal leaves its reason
// for get_authorize_error on the calling thread.
bool authorize(const void *params);
// The calling thread's last refusal reason, or none after a success. Valid until the next authorize.
const char *get_authorize_error();

zu_event *handle_authorize(bufferevent *bev, zu_event *request);
zu_event *handle_session_option(bufferevent *bev, zu_event *request);
zu_event *handle_heartbeat(bufferevent *bev, zu_event *request);
zu_event *handle_discover(bufferevent *bev, zu_event *request);

zu_event *handle_mouse_move(bufferevent *bev, zu_event *request);
zu_event *handle_mouse_stop(bufferevent *bev, zu_event *request);
zu_event *handle_mouse_click(bufferevent *bev, zu_event *request);
zu_event *handle_mouse_scroll(bufferevent *bev, zu_event *request);

// True when a client's key value is a character (32-126, 128-0xDFFF) rather than a protocol key code.
bool zu_is_character_key(int32_t key);
// One key of a client with modifiers: a character typed through the layout, else a protocol key
// code. The bridge's result; -3 for a code that names no key.
int32_t zu_key_stroke(int32_t key, uint32_t modifiers, int32_t op);

zu_event *handle_keyboard(bufferevent *bev, zu_event *request);
zu_event *handle_input_text(bufferevent *bev, zu_event *request);
zu_event *handle_input_get(bufferevent *bev, zu_event *request);

zu_event *handle_control(bufferevent *bev, zu_event *request);
zu_event *handle_poweroff(bufferevent *bev, zu_event *request);
zu_event *handle_restart(bufferevent *bev, zu_event *request);
zu_event *handle_sleep(bufferevent *bev, zu_event *request);
// Lets the power actions already asked for finish, waiting up to a few seconds, and ends their
// worker; one that runs longer is left to itself and those not started are dropped.
void zu_power_stop();
// Runs the named power script (the user's, else the one shipped beside the server) with /bin/sh.
// The wait status: 0 when it ran and exited 0, non-zero otherwise (also when there is no script).
int zu_run_power_script(const char *name);
