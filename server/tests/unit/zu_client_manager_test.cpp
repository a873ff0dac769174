// Client registry: unguessable uids that never repeat, buckets, lookups of live records only, and when
// records are freed.
#include "session/zu_client_manager.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "nv_log.h"

namespace {

// Each test gets a fresh registry, event base and log capture. The registry is cleaned up before
// the base is freed, since its records can still hold bufferevents made on that base.
class zu_client_manager_test : public ::testing::Test {
protected:
    nv_test::log_capture log;
    event_base *base = event_base_new();
    zu_client_manager mgr;

    zu_client_manager_test() { zu_client_manager_init(&mgr); }
    ~zu_client_manager_test() override
    {
        zu_client_manager_cleanup(&mgr);
        event_base_free(base);
    }

    // A client on one end of a fresh socket pair; the record owns that end.
    zu_client *connect()
    {
        int fds[2];
        // The peer end is closed at once: a record only needs a valid descriptor.
        // BEV_OPT_CLOSE_ON_FREE makes freeing the bufferevent close fds[0].
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        close(fds[1]);
        return zu_client_create(&mgr, fds[0], bufferevent_socket_new(base, fds[0], BEV_OPT_CLOSE_ON_FREE));
    }

    // What the session listener does when a connection ends.
    void close_connection(zu_client *c)
    {
        // Order matters: mark the record closed, free its bufferevent, clear the pointer, and only
        // then drop the listener's reference. When that reference is the last one, the record is
        // freed (see the test at 423).
        c->state = ZU_CLIENT_CLOSED;
        bufferevent_free(c->bev);
        c->bev = nullptr;
        zu_client_unref(&mgr, c);
    }
};

TEST_F(zu_client_manager_test, uids_are_random_never_zero_and_never_repeat)
{
    std::set<uint32_t> seen;
    uint32_t steps_of_one = 0, previous = 0;
    for (int i = 0; i < 2000; ++i) {
        zu_client *c = connect();
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c->uid, 0u);
        EXPECT_LE(c->uid, static_cast<uint32_t>(INT32_MAX)) << "a frame's header holds signed 32-bit values";
        EXPECT_TRUE(seen.insert(c->uid).second) << "uid " << c->uid << " handed out twice";
        // Counts uids exactly one above the one before. A counter would score about 1999 here,
        // while random uids almost never do, so fewer than 5 is allowed.
        steps_of_one += c->uid == previous + 1;
        previous = c->uid;
        if (i % 2 == 0)
            close_connection(c);  // freed records do not give their uid back
    }
    EXPECT_LT(steps_of_one, 5u) << "uids must not count up";
    // The largest of 2000 uids must exceed 2^24 = 16,777,216, which uids spread over 31 bits pass
    // almost surely.
    EXPECT_GT(*seen.rbegin(), 1u << 24) << "uids spread over the whole range";

    // Cleanup runs with about half of the records still live. The count drops to 0 and the
    // registry stays usable for new clients.
    zu_client_manager_cleanup(&mgr);
    EXPECT_EQ(zu_client_get_count(&mgr), 0u);
    EXPECT_FALSE(seen.count(connect()->uid)) << "a cleanup does not restart the sequence";

    zu_client_manager other;
    zu_client_manager_init(&other);  // new keys: another sequence
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    close(fds[1]);
    // This record belongs to the other registry and is freed by its cleanup at 385, while its
    // bufferevent still sits on the fixture's base.
    zu_client *first = zu_client_create(&other, fds[0], bufferevent_socket_new(base, fds[0], BEV_OPT_CLOSE_ON_FREE));
    EXPECT_FALSE(seen.count(first->uid));
    zu_client_manager_cleanup(&other);
}

TEST_F(zu_client_manager_test, shared_bucket_and_lookups)
{
    std::map<uint32_t, zu_client *> by_bucket;
    zu_client *one = nullptr, *other = nullptr;
    while (other == nullptr) {  // at most 252 records until two share one of the 251 buckets
        zu_client *c = connect();
        // emplace fails on the first bucket already taken, which yields the earlier record (one)
        // and the new one (other) in the same bucket.
        auto [it, added] = by_bucket.emplace(c->uid % ZU_CLIENT_BUCKETS, c);
        if (!added) {
            one = it->second;
            other = c;
        }
    }
    EXPECT_EQ(zu_client_find_by_uid(&mgr, one->uid), one);
    EXPECT_EQ(zu_client_find_by_uid(&mgr, other->uid), other);
    EXPECT_EQ(zu_client_find_by_fd(&mgr, other->fd), other);
    // Uid 0 is never handed out and fd -1 is never stored, so both lookups find nothing.
    EXPECT_EQ(zu_client_find_by_uid(&mgr, 0), nullptr);
    EXPECT_EQ(zu_client_find_by_fd(&mgr, -1), nullptr);
    // Invalid arguments give null and exactly one ERROR line.
    EXPECT_EQ(zu_client_create(&mgr, -1, nullptr), nullptr);
    EXPECT_EQ(log.count("[ERROR] Invalid parameters for client creation"), 1u);

    // A record whose connection is held by a handler stays readable but is no longer found.
    uint32_t live = zu_client_get_count(&mgr);
    // The extra reference leaves ref_count at 1 after close_connection's unref. The record
    // therefore stays allocated, yet lookups and the count skip it because it is closed.
    zu_client_ref(other);
    int fd = other->fd;
    uint32_t uid = other->uid;
    close_connection(other);
    EXPECT_EQ(other->ref_count, 1);
    EXPECT_EQ(zu_client_find_by_uid(&mgr, uid), nullptr);
    EXPECT_EQ(zu_client_find_by_fd(&mgr, fd), nullptr);
    EXPECT_EQ(zu_client_find_by_uid(&mgr, one->uid), one);
    EXPECT_EQ(zu_client_get_count(&mgr), live - 1);
    // Dropping the handler's reference frees the record, which logs exactly once.
    zu_client_unref(&mgr, other);
    EXPECT_EQ(log.count("[TRACE] Client " + std::to_string(uid) + " freed"), 1u);
}

TEST_F(zu_client_manager_test, closed_record_is_freed_with_its_last_reference)
{
    zu_client *c = connect();
    uint32_t uid = c->uid;
    close_connection(c);
    EXPECT_EQ(log.count("[TRACE] Client " + std::to_string(uid) + " freed"), 1u);
    EXPECT_EQ(zu_client_get_count(&mgr), 0u);
    // Every bucket head is null again, so freeing also unlinked the record.
    for (zu_client *head : mgr.buckets)
        EXPECT_EQ(head, nullptr);
}

TEST_F(zu_client_manager_test, remove_and_unref_in_both_orders)
{
    zu_client *held = connect();
    const std::string name = "Client " + std::to_string(held->uid);
    // A reference to the bucket head, so the test can watch the record stay in its bucket and then
    // leave it.
    zu_client *&bucket = mgr.buckets[held->uid % ZU_CLIENT_BUCKETS];
    zu_client_ref(held);
    // With two references held, remove only marks the record disconnected.
    zu_client_remove(&mgr, held->uid);
    EXPECT_EQ(log.count("[TRACE] " + name + " marked as disconnected"), 1u);
    zu_client_unref(&mgr, held);
    // One reference is left, so the record is still the head of its bucket.
    EXPECT_EQ(bucket, held);
    zu_client_unref(&mgr, held);
    EXPECT_EQ(log.count("[TRACE] " + name + " freed"), 1u);
    EXPECT_EQ(bucket, nullptr);

    zu_client *idle = connect();
    uint32_t idle_uid = idle->uid;
    // The count is forced to 0 to check that unref neither goes below zero nor frees.
    idle->ref_count = 0;
    zu_client_unref(&mgr, idle);
    EXPECT_EQ(log.count("[WARN] Attempted to unref client " + std::to_string(idle_uid) + " with ref_count already at 0"), 1u);
    EXPECT_EQ(idle->ref_count, 0);
    // With no references, remove frees the record at once and empties its bucket.
    zu_client_remove(&mgr, idle_uid);
    EXPECT_EQ(log.count("[TRACE] Client " + std::to_string(idle_uid) + " removed and freed"), 1u);
    EXPECT_EQ(mgr.buckets[idle_uid % ZU_CLIENT_BUCKETS], nullptr);
}

}  // namespace
