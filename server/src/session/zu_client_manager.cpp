// The client registry: a 251-bucket table of client records chained by uid.
#include "session/zu_client_manager.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "core/zu_logger.h"
#include "core/zu_loop_thread.h"
#include "input/zu_mouse_filter.h"

namespace {

zu_client **bucket_of(zu_client_manager *mgr, uint32_t uid)
{
    return &mgr->buckets[uid % ZU_CLIENT_BUCKETS];
}

// A 16-bit round of the permutation: the bits of the half and the round key, well mixed.
uint16_t round_value(uint64_t key, uint16_t half)
{
    uint64_t z = key ^ half;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<uint16_t>((z ^ (z >> 31)) >> 48);
}

// A Feistel network over the two 16-bit halves: a permutation of all 32-bit numbers for any keys.
uint32_t permute(const zu_uid_sequence &seq, uint32_t x)
{
    uint16_t left = static_cast<uint16_t>(x >> 16), right = static_cast<uint16_t>(x);
    for (uint64_t key : seq.keys) {
        uint16_t next = static_cast<uint16_t>(left ^ round_value(key, right));
        left = right;
        right = next;
    }
    return static_cast<uint32_t>(left) << 16 | right;
}

void draw_keys(zu_uid_sequence &seq)
{
    if (getentropy(seq.keys, sizeof seq.keys) != 0)
        ZU_LOG(ZU_LOG_FATAL, "The system's random source failed: session uids can be guessed");
    seq.counter = 0;
}

// The permutation never repeats a value before the counter wraps, so a uid is never handed out
// twice in a run. 0 means no client, and a frame's header carries values that fit a signed 32-bit
// integer (phones may keep the uid in one), so those are skipped: half the values, two tries on
// average.
uint32_t take_uid(zu_client_manager *mgr)
{
    uint32_t uid = 0;
    while (uid == 0 || uid > static_cast<uint32_t>(INT32_MAX))
        uid = permute(mgr->uids, mgr->uids.counter++);
    return uid;
}

void free_record(zu_client *client)
{
    if (client->bev != nullptr)
        bufferevent_free(client->bev);
    if (client->watchdog != nullptr)
        event_free(client->watchdog);
    zu_mouse_filter_destroy(client->mouse_filter);
    free(client->held.keys);
    free(client);
}

// Unlinks the record from its chain (found by identity). False when it is not there.
bool unlink(zu_client_manager *mgr, zu_client *client)
{
    for (zu_client **link = bucket_of(mgr, client->uid); *link != nullptr; link = &(*link)->next) {
        if (*link == client) {
            *link = client->next;
            return true;
        }
    }
    return false;
}

}  // namespace

void zu_client_manager_init(zu_client_manager *mgr)
{
    if (mgr == nullptr)
        return;
    for (auto &head : mgr->buckets)
        head = nullptr;
    draw_keys(mgr->uids);
}

void zu_client_manager_cleanup(zu_client_manager *mgr)
{
    if (mgr == nullptr)
        return;
    for (auto &head : mgr->buckets) {
        while (head != nullptr) {
            zu_client *next = head->next;
            zu_held_input_release_all(head);
            free_record(head);
            head = next;
        }
    }
}

zu_client *zu_client_create(zu_client_manager *mgr, int32_t fd, bufferevent *bev)
{
    ZU_ASSERT_LOOP_THREAD();
    if (fd < 0 || mgr == nullptr || bev == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Invalid parameters for client creation");
        return nullptr;
    }
    auto *client = static_cast<zu_client *>(calloc(1, sizeof(zu_client)));
    if (client == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to allocate memory for client");
        return nullptr;
    }
    client->fd = fd;
    client->uid = take_uid(mgr);
    client->ref_count = 1;
    client->bev = bev;
    client->mouse_filter = zu_mouse_filter_create();
    client->connected_at = time(nullptr);
    if (client->mouse_filter == nullptr)
        ZU_LOG(ZU_LOG_ERROR, "Failed to create mouse filter for client %u", client->uid);
    zu_client **head = bucket_of(mgr, client->uid);
    client->next = *head;
    *head = client;
    ZU_LOG(ZU_LOG_TRACE, "Created new client with UID: %u", client->uid);
    return client;
}

zu_client *zu_client_find_by_uid(zu_client_manager *mgr, uint32_t uid)
{
    ZU_ASSERT_LOOP_THREAD();
    if (mgr == nullptr || uid == 0)
        return nullptr;
    for (zu_client *c = *bucket_of(mgr, uid); c != nullptr; c = c->next)
        if (c->uid == uid && c->state == ZU_CLIENT_LIVE)
            return c;
    return nullptr;
}

zu_client *zu_client_find_by_fd(zu_client_manager *mgr, int32_t fd)
{
    ZU_ASSERT_LOOP_THREAD();
    if (mgr == nullptr || fd < 0)
        return nullptr;
    for (zu_client *head : mgr->buckets)
        for (zu_client *c = head; c != nullptr; c = c->next)
            if (c->fd == fd && c->state == ZU_CLIENT_LIVE)
                return c;
    return nullptr;
}

void zu_client_ref(zu_client *client)
{
    ZU_ASSERT_LOOP_THREAD();
    if (client != nullptr)
        ++client->ref_count;
}

void zu_client_unref(zu_client_manager *mgr, zu_client *client)
{
    ZU_ASSERT_LOOP_THREAD();
    if (mgr == nullptr || client == nullptr)
        return;
    if (client->ref_count == 0) {
        ZU_LOG(ZU_LOG_WARN, "Attempted to unref client %u with ref_count already at 0", client->uid);
        return;
    }
    // A closed record is freed too: nothing reads it once its connection and last handler are gone,
    // and keeping it until stop would leak a record per reconnect.
    if (--client->ref_count != 0 || client->state == ZU_CLIENT_LIVE || !unlink(mgr, client))
        return;
    uint32_t uid = client->uid;
    free_record(client);
    ZU_LOG(ZU_LOG_TRACE, "Client %u freed", uid);
}

void zu_client_remove(zu_client_manager *mgr, uint32_t uid)
{
    ZU_ASSERT_LOOP_THREAD();
    if (mgr == nullptr || uid == 0)
        return;
    zu_client *client = *bucket_of(mgr, uid);
    while (client != nullptr && client->uid != uid)
        client = client->next;
    if (client == nullptr)
        return;
    client->state = ZU_CLIENT_REMOVED;
    ZU_LOG(ZU_LOG_TRACE, "Client %u marked as disconnected", uid);
    if (client->ref_count != 0)
        return;
    unlink(mgr, client);
    free_record(client);
    ZU_LOG(ZU_LOG_TRACE, "Client %u removed and freed", uid);
}

uint32_t zu_client_get_count(const zu_client_manager *mgr)
{
    if (mgr == nullptr)
        return 0;
    uint32_t count = 0;
    for (const zu_client *head : mgr->buckets)
        for (const zu_client *c = head; c != nullptr; c = c->next)
            count += c->state == ZU_CLIENT_LIVE ? 1 : 0;
    return count;
}

void zu_client_for_each_live(zu_client_manager *mgr, const std::function<void(zu_client *)> &visit)
{
    ZU_ASSERT_LOOP_THREAD();
    for (zu_client *head : mgr->buckets)
        for (zu_client *c = head; c != nullptr; c = c->next)
            if (c->state == ZU_CLIENT_LIVE)
                visit(c);
}

namespace {
const zu_session_ops *g_session_ops = nullptr;
} // namespace

void zu_client_set_session_ops(const zu_session_ops *ops)
{
    g_session_ops = ops;
}

void zu_client_send(zu_client *client, const zu_event *response)
{
    if (g_session_ops != nullptr)
        g_session_ops->send(client, response);
}

void zu_client_close_session(bufferevent *bev)
{
    if (g_session_ops != nullptr)
        g_session_ops->close(bev);
}

void zu_client_limit_reading(zu_client *client, bool limited)
{
    if (g_session_ops != nullptr)
        g_session_ops->limit_reading(client, limited);
}
