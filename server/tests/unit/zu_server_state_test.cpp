// Lifecycle state names and transitions, component readiness and the connection counters.
#include <gtest/gtest.h>

#include <string>

#include "nv_process.h"
#include "core/zu_logger.h"
#include "app/zu_server.h"

namespace {

// Each test gets its own log file at INFO in a fresh temporary folder. The global svr_context
// state and stats are reset before each test because they are shared by the whole process.
class zu_server_state_test : public ::testing::Test {
protected:
    nv_test::temp_dir dir;
    std::string log = dir.file("state.log");
    zu_logger *logger = nullptr;

    void SetUp() override
    {
        zu_logger_settings s{ZU_LOG_INFO, log.c_str(), 0, 0, 1 << 20, 0};
        logger = zu_logger_init(&s);
        // A test earlier in the run may leave the state at RUNNING or STOPPING, so it is set back
        // to INIT here.
        svr_context.state = ZU_SERVER_INIT;
        svr_context.stats = {};
    }
    void TearDown() override { zu_logger_destroy(logger); }
};

TEST_F(zu_server_state_test, names)
{
    EXPECT_STREQ(zu_server_state_to_string(ZU_SERVER_INIT), "INIT");
    EXPECT_STREQ(zu_server_state_to_string(ZU_SERVER_STOPPED), "STOPPED");
    // Any value without a name maps to "UNKNOWN", as 7 does here.
    EXPECT_STREQ(zu_server_state_to_string(static_cast<zu_server_state>(7)), "UNKNOWN");
}

TEST_F(zu_server_state_test, fourth_ready_component_moves_to_running)
{
    zu_server_components c{};
    // "other" is not one of the known components, so readying it counts for nothing. The state
    // stays INIT, "other" reads as not ready, and nothing is logged.
    zu_server_set_component_ready(&c, "session", 1);
    zu_server_set_component_ready(&c, "command", 1);
    zu_server_set_component_ready(&c, "http", 1);
    zu_server_set_component_ready(&c, "other", 1);
    EXPECT_EQ(zu_server_get_state(), ZU_SERVER_INIT);
    EXPECT_EQ(zu_server_all_components_ready(&c), 0);
    EXPECT_EQ(zu_server_is_component_ready(&c, "other"), 0);
    EXPECT_EQ(nv_test::read_file(log), "");

    // "discovery" is the fourth known component. Readying it makes every component ready, which
    // moves the state from INIT to RUNNING and logs that change.
    zu_server_set_component_ready(&c, "discovery", 1);
    EXPECT_EQ(zu_server_get_state(), ZU_SERVER_RUNNING);
    EXPECT_EQ(zu_server_all_components_ready(&c), 1);
    EXPECT_NE(nv_test::read_file(log).find("[INFO] Server state changed: INIT -> RUNNING\n"), std::string::npos);

    // Once the state is STOPPING, clearing a component lowers its readiness but does not move the
    // state.
    zu_server_set_state(ZU_SERVER_STOPPING);
    zu_server_set_component_ready(&c, "discovery", 0);
    EXPECT_EQ(zu_server_get_state(), ZU_SERVER_STOPPING);
    EXPECT_EQ(zu_server_is_component_ready(&c, "discovery"), 0);
}

TEST_F(zu_server_state_test, counters)
{
    // Decrementing at zero leaves the count at 0 and does not wrap to a huge value.
    zu_server_stats_dec_connections();
    EXPECT_EQ(svr_context.stats.active_connections, 0u);
    // Increments raise both total and active, while a decrement lowers only active: two increments
    // and one decrement give total 2 and active 1.
    zu_server_stats_inc_connections();
    zu_server_stats_inc_connections();
    zu_server_stats_dec_connections();
    // Every call counts toward total_commands, but only a 0 argument counts as failed: these two
    // calls give total 2 and failed 1.
    zu_server_stats_inc_commands(1);
    zu_server_stats_inc_commands(0);
    EXPECT_EQ(svr_context.stats.total_connections, 2u);
    EXPECT_EQ(svr_context.stats.active_connections, 1u);
    EXPECT_EQ(svr_context.stats.total_commands, 2u);
    EXPECT_EQ(svr_context.stats.failed_commands, 1u);
}

TEST_F(zu_server_state_test, stats_pack_is_a_map_of_four_shortest_integers)
{
    const zu_server_stats stats{1, 0, 0, 300};
    char buf[128];
    size_t n = zu_server_stats_pack(&stats, buf, sizeof buf);
    // The second piece starts with a zero byte, so both pieces are built with explicit lengths (39
    // and 36). The literals are also split after each hex escape, so that a following 'a' of
    // "active" or 'f' of "failed" is not read into the escape.
    const std::string expected = std::string("\x84\xb1" "total_connections\x01\xb2" "active_connections", 39) +
                                 std::string("\x00\xae" "total_commands\x00\xaf" "failed_commands\xcd\x01\x2c", 36);
    EXPECT_EQ(std::string(buf, n), expected);
    // The whole encoding is 39 + 36 = 75 bytes, so a 20-byte buffer cannot hold it and pack
    // returns 0.
    EXPECT_EQ(zu_server_stats_pack(&stats, buf, 20), 0u);
}

}  // namespace
