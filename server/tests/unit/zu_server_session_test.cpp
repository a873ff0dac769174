// The session listener in process: accepted connections become clients and are counted, and a
// closed connection is uncounted and its client freed.
#include "net/zu_server_session.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include <vector>

#include "nv_log.h"
#include "app/zu_server.h"

namespace {

class zu_server_session_test : public ::testing::Test {
protected:
    nv_test::log_capture log;

    zu_server_session_test()
    {
        svr_context.base.reset(event_base_new());
        svr_context.stats = {};
        zu_client_manager_init(&svr_context.clients);
        svr_context.session_addr = {};
        svr_context.session_addr.sin_family = AF_INET;
        svr_context.session_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~zu_server_session_test() override
    {
        zu_client_manager_cleanup(&svr_context.clients);
        // The listener's accept guard holds a timer on the base: it goes first, as at the server's stop.
        stop_session_server();
        svr_context.base.reset();
    }

    // Runs the loop until the condition holds; false after about five seconds.
    bool pump_until(const std::function<bool()> &done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            timeval tick{0, 1000};
            event_base_loopexit(svr_context.base.get(), &tick);
            event_base_dispatch(svr_context.base.get());
        }
        return done();
    }

    int connect_phone()
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(evconnlistener_get_fd(svr_context.session_evlistener.get()), reinterpret_cast<sockaddr *>(&addr), &len);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), len), 0);
        return fd;
    }
};

TEST_F(zu_server_session_test, counts_connections_and_frees_closed_clients)
{
    ASSERT_EQ(run_session_server(), 0);
    int first = connect_phone();
    int second = connect_phone();
    ASSERT_TRUE(pump_until([] { return svr_context.stats.active_connections == 2; }));
    EXPECT_EQ(svr_context.stats.total_connections, 2u);
    std::vector<uint32_t> uids;
    zu_client_for_each_live(&svr_context.clients, [&](zu_client *c) { uids.push_back(c->uid); });
    ASSERT_EQ(uids.size(), 2u);

    close(first);
    ASSERT_TRUE(pump_until([] { return svr_context.stats.active_connections == 1; }));
    EXPECT_EQ(svr_context.stats.total_connections, 2u);
    EXPECT_EQ(zu_client_get_count(&svr_context.clients), 1u);
    EXPECT_EQ(log.count("[DEBUG] Connection closed."), 1u);
    EXPECT_EQ(log.count("[TRACE] Client " + std::to_string(uids[0]) + " freed") +
                  log.count("[TRACE] Client " + std::to_string(uids[1]) + " freed"), 1u);
    close(second);
}

TEST_F(zu_server_session_test, address_in_use_fails)
{
    ASSERT_EQ(run_session_server(), 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(evconnlistener_get_fd(svr_context.session_evlistener.get()), reinterpret_cast<sockaddr *>(&addr), &len);
    zu_evconnlistener_ptr first = std::move(svr_context.session_evlistener);
    svr_context.session_addr = addr;
    // LEV_OPT_REUSEABLE does not allow two listeners on one port.
    EXPECT_EQ(run_session_server(), -1);
    EXPECT_EQ(log.count("[ERROR] Failed to listen for sessions on"), 1u);
}

}  // namespace
