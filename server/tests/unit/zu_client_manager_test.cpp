// Client registry: uids and their wrap, buckets, lookups of live records only, and when records are freed.
#include "zu_client_manager.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "nv_log.h"

namespace {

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
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        close(fds[1]);
        return zu_client_create(&mgr, fds[0], bufferevent_socket_new(base, fds[0], BEV_OPT_CLOSE_ON_FREE));
    }

    // What the session listener does when a connection ends.
    void close_connection(zu_client *c)
    {
        c->state = ZU_CLIENT_CLOSED;
        bufferevent_free(c->bev);
        c->bev = nullptr;
        zu_client_unref(&mgr, c);
    }
};

TEST_F(zu_client_manager_test, uids_count_up_and_wrap)
{
    EXPECT_EQ(connect()->uid, 1u);
    EXPECT_EQ(connect()->uid, 2u);
    zu_client *third = connect();
    EXPECT_EQ(third->uid, 3u);
    EXPECT_EQ(third->ref_count, 1);
    EXPECT_NE(third->mouse_filter, nullptr);
    EXPECT_EQ(log.count("[TRACE] Created new client with UID: 3"), 1u);

    mgr.next_uid = UINT32_MAX;
    EXPECT_EQ(connect()->uid, UINT32_MAX);
    EXPECT_EQ(log.count("[WARN] UID counter wrapped around"), 1u);
    EXPECT_EQ(connect()->uid, 1u);
    EXPECT_EQ(zu_client_get_count(&mgr), 5u);

    zu_client_manager_cleanup(&mgr);
    EXPECT_EQ(zu_client_get_count(&mgr), 0u);
    EXPECT_EQ(connect()->uid, 1u);
}

TEST_F(zu_client_manager_test, shared_bucket_and_lookups)
{
    mgr.next_uid = 1;
    zu_client *one = connect();
    mgr.next_uid = 252;
    zu_client *other = connect();
    EXPECT_EQ(zu_client_find_by_uid(&mgr, 1), one);
    EXPECT_EQ(zu_client_find_by_uid(&mgr, 252), other);
    EXPECT_EQ(zu_client_find_by_fd(&mgr, other->fd), other);
    EXPECT_EQ(zu_client_find_by_uid(&mgr, 0), nullptr);
    EXPECT_EQ(zu_client_find_by_fd(&mgr, -1), nullptr);
    EXPECT_EQ(zu_client_create(&mgr, -1, nullptr), nullptr);
    EXPECT_EQ(log.count("[ERROR] Invalid parameters for client creation"), 1u);

    // A record whose connection is held by a handler stays readable but is no longer found.
    zu_client_ref(other);
    int fd = other->fd;
    close_connection(other);
    EXPECT_EQ(other->ref_count, 1);
    EXPECT_EQ(zu_client_find_by_uid(&mgr, 252), nullptr);
    EXPECT_EQ(zu_client_find_by_fd(&mgr, fd), nullptr);
    EXPECT_EQ(zu_client_get_count(&mgr), 1u);
    zu_client_unref(&mgr, other);
    EXPECT_EQ(log.count("[TRACE] Client 252 freed"), 1u);
}

TEST_F(zu_client_manager_test, closed_record_is_freed_with_its_last_reference)
{
    zu_client *c = connect();
    close_connection(c);
    EXPECT_EQ(log.count("[TRACE] Client 1 freed"), 1u);
    EXPECT_EQ(zu_client_get_count(&mgr), 0u);
    for (zu_client *head : mgr.buckets)
        EXPECT_EQ(head, nullptr);
}

TEST_F(zu_client_manager_test, remove_and_unref_in_both_orders)
{
    zu_client *held = connect();
    zu_client_ref(held);
    zu_client_remove(&mgr, held->uid);
    EXPECT_EQ(log.count("[TRACE] Client 1 marked as disconnected"), 1u);
    zu_client_unref(&mgr, held);
    EXPECT_EQ(mgr.buckets[1], held);
    zu_client_unref(&mgr, held);
    EXPECT_EQ(log.count("[TRACE] Client 1 freed"), 1u);
    EXPECT_EQ(mgr.buckets[1], nullptr);

    zu_client *idle = connect();
    idle->ref_count = 0;
    zu_client_unref(&mgr, idle);
    EXPECT_EQ(log.count("[WARN] Attempted to unref client 2 with ref_count already at 0"), 1u);
    EXPECT_EQ(idle->ref_count, 0);
    zu_client_remove(&mgr, 2);
    EXPECT_EQ(log.count("[TRACE] Client 2 removed and freed"), 1u);
    EXPECT_EQ(mgr.buckets[2], nullptr);
}

}  // namespace
