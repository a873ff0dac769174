// The client registry: one record per session connection, found by uid or socket, reference counted
// so that a record outlives the handling of its connection's events.
#pragma once

#include <cstdint>
#include <functional>

#include "session/zu_held_input.h"

struct bufferevent;
struct event;
struct zu_event;
struct zu_mouse_filter;

enum zu_client_state : uint32_t {
    ZU_CLIENT_LIVE = 0,
    ZU_CLIENT_CLOSED = 1,   // its connection has ended
    ZU_CLIENT_REMOVED = 2,  // removed by uid
};

struct zu_client {
    int32_t fd;
    uint32_t uid;
    uint32_t last_index;  // index of the last command accepted
    int32_t ref_count;
    uint32_t state;       // zu_client_state
    bufferevent *bev;     // owned session connection; none once closed
    zu_client *next;      // next record in the same bucket
    zu_mouse_filter *mouse_filter;  // owned; none when it could not be created
    int64_t connected_at;           // seconds since the epoch
    uint32_t protocol_version;      // 0 until authorized
    zu_held_input held;             // buttons and keys it pressed and has not released
    event *watchdog;                // owned: acts on a session that does not authorize in time or
                                    // falls silent (zu_server_session)
    int64_t last_frame_ms;          // steady clock: when its last frame arrived
    uint32_t admission;             // zu_admission_kind
    char identity[64];              // the phone's hardware address, else its IP address
    char address[64];               // its IP address as text
    int64_t pending_since;          // seconds since the epoch: when it began waiting for an answer
    uint64_t arrival;               // order in which pending sessions began to wait
    char reason[320];               // why a known phone waits again ("" when it is simply new)
    uint32_t client_type;           // as its AUTHORIZE named it; 0 before
    uint32_t fetches_queued;        // text fetches waiting on the input thread
};

constexpr uint32_t ZU_CLIENT_BUCKETS = 251;

// Uids are a keyed permutation of a counter: a phone only echoes the uid it was given, so the uid is
// what a datagram from its address must also know, and neither it nor the next one can be guessed
// from the uids other phones see. The keys come from the system's random source.
struct zu_uid_sequence {
    uint64_t keys[6];
    uint32_t counter;
};

struct zu_client_manager {
    zu_client *buckets[ZU_CLIENT_BUCKETS];
    zu_uid_sequence uids;
};

// Empties the registry and draws new keys for its uids.
void zu_client_manager_init(zu_client_manager *mgr);
// Releases what each client still holds, then frees every record with its connection and filter.
// Uids given before are still never given again.
void zu_client_manager_cleanup(zu_client_manager *mgr);
// A live record holding one reference (the connection's), or none for bad arguments or no memory.
zu_client *zu_client_create(zu_client_manager *mgr, int32_t fd, bufferevent *bev);
// The live record with that uid or socket, or none.
zu_client *zu_client_find_by_uid(zu_client_manager *mgr, uint32_t uid);
zu_client *zu_client_find_by_fd(zu_client_manager *mgr, int32_t fd);
void zu_client_ref(zu_client *client);
// Drops one reference; the last one frees a record that is no longer live (closed or removed).
void zu_client_unref(zu_client_manager *mgr, zu_client *client);
// Marks the record removed; it is freed now, or at its last reference.
void zu_client_remove(zu_client_manager *mgr, uint32_t uid);
// Number of live records.
uint32_t zu_client_get_count(const zu_client_manager *mgr);
// What the session listener does to a record's connection. The listener sets them when it is linked
// in, so that admission and dispatch reach sessions through the registry and not through it (it
// dispatches their events: the listener depends on them, never the other way).
struct zu_session_ops {
    // Writes a response to the client's connection if it is still live.
    void (*send)(zu_client *client, const zu_event *response);
    // Ends a session from the server's side: the client is closed and its connection freed.
    void (*close)(bufferevent *bev);
    // Bounds how fast the server reads what a phone waiting for the user's answer sends (true), or
    // lifts the bound once it is admitted (false).
    void (*limit_reading)(zu_client *client, bool limited);
};
void zu_client_set_session_ops(const zu_session_ops *ops);
// The listener's operations, or nothing when no listener is linked in (then no session exists).
void zu_client_send(zu_client *client, const zu_event *response);
void zu_client_close_session(bufferevent *bev);
void zu_client_limit_reading(zu_client *client, bool limited);

// Calls `visit` for every live record. `visit` may change records but not add or free any.
void zu_client_for_each_live(zu_client_manager *mgr, const std::function<void(zu_client *)> &visit);
