// Dispatch and the session control handlers: type check, authorization gate, command order, trace
// lines, and the responses of authorize, session option, heartbeat and discover.
#include "dispatch/zu_server_handler.h"

#include <arpa/inet.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "nv_log.h"
#include "session/zu_client_manager.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "core/zu_log_fold.h"
#include "input/zu_mouse_filter.h"
#include "app/zu_server.h"

namespace {

// Fixture around the global svr_context. It resets the log fold so messages from earlier tests do
// not fold this test's lines away, and it sets up the client manager. It creates one client on one
// end of a socket pair whose other end is closed at once. The ports set at the end are the ones
// the authorize and discover responses report.
class zu_server_handler_test : public ::testing::Test {
protected:
    nv_test::log_capture log;
    event_base *base = event_base_new();
    zu_client *client = nullptr;

    zu_server_handler_test()
    {
        zu_log_fold_reset();
        zu_client_manager_init(&svr_context.clients);
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        close(fds[1]);
        // The bufferevent is made with BEV_OPT_CLOSE_ON_FREE, so freeing it closes fds[0].
        client = zu_client_create(&svr_context.clients, fds[0],
                                  bufferevent_socket_new(base, fds[0], BEV_OPT_CLOSE_ON_FREE));
        svr_context.session_addr.sin_port = htons(45102);
        svr_context.command_addr.sin_port = htons(45103);
    }
    ~zu_server_handler_test() override
    {
        // Clients are cleaned up before the event base their bufferevent was created on is freed.
        zu_client_manager_cleanup(&svr_context.clients);
        event_base_free(base);
    }

    // Dispatches a request without parameters from the test client and returns the response.
    zu_event *dispatch(uint32_t type, uint32_t index, uint32_t kind = ZU_KIND_REQUEST, zu_client *from = nullptr)
    {
        zu_event request{type, kind, index, client->uid, nullptr, 0};
        // The session identity passed is the client's own uid, so the frame's uid matches unless a
        // test builds its own request.
        return process_server_event(client->bev, &request, from != nullptr ? from : client, {client->uid, {}});
    }
};

TEST_F(zu_server_handler_test, unknown_types_are_refused)
{
    // Types 0 and 13 produce null and an ERROR line. The fold is reset for each type so each line
    // is logged rather than folded.
    for (uint32_t type : {0u, 13u}) {
        zu_log_fold_reset();
        EXPECT_EQ(dispatch(type, 1), nullptr);
        EXPECT_EQ(log.count("[ERROR] Unknown event type: " + std::to_string(type)), 1u);
    }
}

TEST_F(zu_server_handler_test, gate_lets_only_session_control_through_before_authorize)
{
    // Before authorization a SESSION_OPTION is dropped before its handler runs, as the absent
    // "missing parameters" line and the untouched last_index show. A call with no bufferevent and
    // no client is dropped as well.
    EXPECT_EQ(dispatch(SESSION_OPTION, 1), nullptr);
    EXPECT_EQ(log.count("SESSION_OPTION event missing parameters"), 0u);
    EXPECT_EQ(client->last_index, 0u);
    zu_event request{SESSION_OPTION, ZU_KIND_REQUEST, 1, 1, nullptr, 0};
    EXPECT_EQ(process_server_event(nullptr, &request, nullptr, {}), nullptr);
    EXPECT_EQ(log.count("SESSION_OPTION event missing parameters"), 0u);

    // HEARTBEAT passes the gate and is answered.
    zu_event *pong = dispatch(HEARTBEAT, 0);
    ASSERT_NE(pong, nullptr);
    zu_free_event(pong);
}

// Whether the handler of a SESSION_OPTION ran: dispatch traces every event it hands on.
size_t options_run(const nv_test::log_capture &log)
{
    // Type 12 is SESSION_OPTION, so each trace line counted is one handler run.
    return log.count("[TRACE] Processing event type: 12,");
}

TEST_F(zu_server_handler_test, orders_requests_by_index)
{
    // Protocol version 3 opens the gate without an AUTHORIZE.
    client->protocol_version = 3;
    const auto ran = [&] { return options_run(log); };
    dispatch(SESSION_OPTION, 0);
    EXPECT_EQ(ran(), 0u);  // 0 is not newer than the initial 0
    dispatch(SESSION_OPTION, 5);
    EXPECT_EQ(ran(), 1u);
    dispatch(SESSION_OPTION, 5);
    // A repeat of 5 and the older 3 are both dropped, and the 3 is logged as an old command.
    dispatch(SESSION_OPTION, 3);
    EXPECT_EQ(ran(), 1u);
    EXPECT_EQ(log.count("[TRACE] Discarding old command with index 3 (current index: 5)"), 1u);
    // Input in the form of a response skips the order, so it is never acted on: it could be replayed.
    dispatch(SESSION_OPTION, 9, ZU_KIND_RESPONSE);
    // Kind 7 is dropped too, and neither dropped frame moves last_index.
    dispatch(SESSION_OPTION, 9, 7);
    EXPECT_EQ(ran(), 1u);
    EXPECT_EQ(log.count("[WARN] Dropped event type 12 of kind 2 from "), 1u);
    EXPECT_EQ(client->last_index, 5u);
    // HEARTBEAT, AUTHORIZE and DISCOVER are answered without touching the order, so last_index
    // stays 5.
    zu_free_event(dispatch(HEARTBEAT, 1));
    zu_free_event(dispatch(AUTHORIZE, 1));
    zu_free_event(dispatch(DISCOVER, 1));
    EXPECT_EQ(client->last_index, 5u);
    dispatch(SESSION_OPTION, 6);
    EXPECT_EQ(ran(), 2u);
    EXPECT_EQ(client->last_index, 6u);
}

// Serial-number order: a wild index (0xFFFFFFFF is -1 from 6) is older and dropped, and the
// session's next ordinary index still goes through; indices go on across the wrap.
// An index far ahead (2^20 or more) is refused and leaves the client's index where it was, so a
// forged one cannot lock the phone out either.
TEST_F(zu_server_handler_test, a_wild_index_cannot_shut_a_session_out)
{
    client->protocol_version = 3;
    const auto ran = [&] { return options_run(log); };
    dispatch(SESSION_OPTION, 6);
    dispatch(SESSION_OPTION, 0xFFFFFFFF);
    EXPECT_EQ(ran(), 1u);
    EXPECT_EQ(client->last_index, 6u);
    dispatch(SESSION_OPTION, 7);
    EXPECT_EQ(ran(), 2u);
    // From 0xFFFFFFFE the index 1 is three steps ahead across the wrap, so it runs and becomes the
    // current index.
    client->last_index = 0xFFFFFFFE;
    dispatch(SESSION_OPTION, 1);
    EXPECT_EQ(ran(), 3u);
    EXPECT_EQ(client->last_index, 1u);

    // From last_index 1 these are steps of 2^20 + 1 and 2^20. Both are refused and logged as WARN.
    for (uint32_t far : {1 + (1u << 20) + 1, 1 + (1u << 20)}) {
        // Reset in each pass so the second refusal is logged and not folded into the first.
        zu_log_fold_reset();
        dispatch(SESSION_OPTION, far);
        EXPECT_EQ(ran(), 3u);
        EXPECT_EQ(client->last_index, 1u);
        EXPECT_EQ(log.count("[WARN] Refused command index " + std::to_string(far) + " of client " +
                            std::to_string(client->uid) + " at "), 1u);
    }
    // From 1 this is a step of 2^20 - 1, which runs. From 2^20 the next index, 1 + 2^20, is one
    // step and runs too.
    dispatch(SESSION_OPTION, (1u << 20));  // the farthest step still taken
    EXPECT_EQ(ran(), 4u);
    dispatch(SESSION_OPTION, 1 + (1u << 20));
    EXPECT_EQ(ran(), 5u);
}

// The bound holds from the first command on, measured from the AUTHORIZE's index: a forged first
// frame far ahead is refused, and the phone's own next index still goes through.
TEST_F(zu_server_handler_test, the_first_command_is_bounded_from_the_authorize_index)
{
    // The first field is the client type and the second the protocol version, as the authorize
    // test below shows.
    zu_authorize_request params{1, 3};
    zu_event authorize_request{AUTHORIZE, ZU_KIND_REQUEST, 7, 0, &params, sizeof params};
    zu_free_event(handle_authorize(client->bev, &authorize_request));
    // AUTHORIZE sets the order to its own index, 7.
    ASSERT_EQ(client->last_index, 7u);
    // 0x40000000 and 7 + 2^20 are both 2^20 or more ahead of 7 and are refused; 8 then runs.
    dispatch(SESSION_OPTION, 0x40000000);
    dispatch(SESSION_OPTION, 7 + (1u << 20));
    EXPECT_EQ(options_run(log), 0u);
    EXPECT_EQ(client->last_index, 7u);
    dispatch(SESSION_OPTION, 8);
    EXPECT_EQ(options_run(log), 1u);
    authorize_request.index = 100;  // a later AUTHORIZE leaves the order alone
    zu_free_event(handle_authorize(client->bev, &authorize_request));
    EXPECT_EQ(client->last_index, 8u);
}

// A frame acts for its own session's client only.
TEST_F(zu_server_handler_test, a_frame_naming_another_uid_is_dropped)
{
    client->protocol_version = 3;
    // The frame names uid 0 while the session belongs to the test client.
    zu_event request{SESSION_OPTION, ZU_KIND_REQUEST, 1, 0, nullptr, 0};
    EXPECT_EQ(process_server_event(client->bev, &request, client, {client->uid, {}}), nullptr);
    EXPECT_EQ(log.count("[WARN] Dropped event type 12 naming uid 0 on the session of client " + std::to_string(client->uid)), 1u);
    EXPECT_EQ(options_run(log), 0u);
}

TEST_F(zu_server_handler_test, one_trace_line_per_event_but_heartbeat)
{
    // HEARTBEAT, type 11, leaves no trace line. DISCOVER, type 7, leaves exactly one, with its
    // index.
    zu_free_event(dispatch(HEARTBEAT, 9));
    zu_free_event(dispatch(DISCOVER, 9));
    EXPECT_EQ(log.count("Processing event type: 11"), 0u);
    EXPECT_EQ(log.count("[TRACE] Processing event type: 7, index: 9"), 1u);
}

TEST_F(zu_server_handler_test, responses_carry_the_request_identity)
{
    zu_event control{CONTROL, ZU_KIND_REQUEST, 77, 4, nullptr, 0};
    // The response takes type 9, kind 2, and the request's index and uid. Its params block has the
    // 8 bytes asked for, all zero.
    zu_event *response = assign_response(&control, 8);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->type, 9u);
    EXPECT_EQ(response->kind, 2u);
    EXPECT_EQ(response->index, 77u);
    EXPECT_EQ(response->uid, 4u);
    EXPECT_EQ(response->params_size, 8u);
    EXPECT_EQ(memcmp(response->params, "\0\0\0\0\0\0\0\0", 8), 0);
    zu_free_event(response);

    zu_event *pong = dispatch(HEARTBEAT, 7);
    EXPECT_EQ(pong->type, 11u);
    EXPECT_EQ(pong->index, 7u);
    EXPECT_EQ(pong->uid, client->uid);
    // The HEARTBEAT answer, type 11, carries no params.
    EXPECT_EQ(pong->params, nullptr);
    zu_free_event(pong);
}

TEST(authorize, reasons)
{
    struct auth_case {
        bool has_params;
        zu_authorize_request params;
        bool admitted;
        const char *reason;
    };
    // Each row's params are the client type, then the protocol version. Null params give "Unknown
    // error". Version 0 is refused as too low even with type 7, so the version is checked first.
    // Versions 3 and 1 pass for types 1 and 2, type 3 is refused, and an admitted row leaves no
    // error.
    const auth_case cases[] = {
        {false, {}, false, "Unknown error"},
        {true, {7, 0}, false, "Client version too low, upgrade please."},
        {true, {1, 3}, true, nullptr},
        {true, {2, 1}, true, nullptr},
        {true, {3, 3}, false, "Invalid client type"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(authorize(c.has_params ? &c.params : nullptr), c.admitted);
        if (c.reason == nullptr)
            EXPECT_EQ(get_authorize_error(), nullptr);
        else
            EXPECT_STREQ(get_authorize_error(), c.reason);
    }
    // The error is set on this thread, yet a new thread reads null, so each thread keeps its own
    // error.
    authorize(nullptr);
    std::thread([] { EXPECT_EQ(get_authorize_error(), nullptr); }).join();
}

TEST_F(zu_server_handler_test, authorize_admits_on_a_session_and_refuses_with_zeros)
{
    // The display scale in the response is read from NV_DISPLAY_SCALE, set here to 1.5 and unset
    // after the first call.
    setenv("NV_DISPLAY_SCALE", "1.5", 1);
    zu_authorize_request params{1, 3};
    zu_event request{AUTHORIZE, ZU_KIND_REQUEST, 1, 0, &params, sizeof params};
    // Switched off so the test can see authorize turn the mouse algorithms back on.
    zu_mouse_filter_set_algorithms_enabled(client->mouse_filter, false);
    zu_event *ok = handle_authorize(client->bev, &request);
    ASSERT_NE(ok, nullptr);
    auto *block = static_cast<zu_authorize_response *>(ok->params);
    EXPECT_TRUE(block->result);
    EXPECT_EQ(block->server_constant, 2u);
    EXPECT_EQ(block->uid, client->uid);
    EXPECT_EQ(block->session_port, 45102);
    EXPECT_EQ(block->command_port, 45103);
    EXPECT_EQ(block->display_scale, 1.5f);
    EXPECT_EQ(block->version, 3u);
    EXPECT_NE(block->mac_list, nullptr);
    EXPECT_EQ(client->protocol_version, 3u);
    EXPECT_TRUE(client->mouse_filter->algorithms_enabled);
    EXPECT_EQ(log.count("[INFO] Client " + std::to_string(client->uid) + " authorized with protocol version 3"), 1u);
    EXPECT_EQ(client->client_type, 1u);
    zu_free_event(ok);
    unsetenv("NV_DISPLAY_SCALE");

    // Type 3 is refused. The block carries zeros, an empty mac list and scale 1.0, but it echoes
    // version 4.
    params = {3, 4};
    zu_event *refused = handle_authorize(client->bev, &request);
    block = static_cast<zu_authorize_response *>(refused->params);
    EXPECT_FALSE(block->result);
    EXPECT_EQ(block->uid, 0u);
    EXPECT_EQ(block->session_port, 0);
    EXPECT_STREQ(block->mac_list, "");
    EXPECT_EQ(block->display_scale, 1.0f);
    EXPECT_EQ(block->version, 4u);
    EXPECT_EQ(client->protocol_version, 3u);  // a refusal does not revoke
    EXPECT_EQ(log.count("[ERROR] Authorization failed: Invalid client type"), 1u);
    zu_free_event(refused);

    params = {1, 2};
    EXPECT_EQ(handle_authorize(nullptr, &request), nullptr);  // command channel: nobody to bind
    EXPECT_EQ(client->protocol_version, 3u);
    // Without params there is no response, only an ERROR line.
    request.params = nullptr;
    EXPECT_EQ(handle_authorize(client->bev, &request), nullptr);
    EXPECT_EQ(log.count("[ERROR] Invalid authorize event or parameters"), 1u);
}

TEST_F(zu_server_handler_test, session_option_sets_the_pointer_scale)
{
    // Pairs of sent and stored scale, applied in order to one client. 0 and -2.5 store 1.0, 0.05
    // is raised to 0.1 and 1e30 is cut to 100. Infinity is refused with a WARN line, and NAN is
    // refused too, so the 100 from the row before stays.
    const std::pair<float, float> cases[] = {{0.0f, 1.0f}, {-2.5f, 1.0f}, {0.05f, 0.1f}, {7.5f, 7.5f},
                                             {1e30f, 100.0f}, {INFINITY, 100.0f}, {NAN, 100.0f}};
    for (const auto &[sent, stored] : cases) {
        zu_session_option option{sent};
        zu_event request{SESSION_OPTION, ZU_KIND_REQUEST, 1, client->uid, &option, sizeof option};
        EXPECT_EQ(handle_session_option(nullptr, &request), nullptr);
        EXPECT_EQ(client->mouse_filter->pointer_scale, stored) << sent;
    }
    const std::string of_client = " for client " + std::to_string(client->uid);
    // The DEBUG line shows the stored scale to three decimals.
    EXPECT_EQ(log.count("[DEBUG] SESSION_OPTION set pointer_scale=0.050" + of_client), 1u);
    EXPECT_EQ(log.count("[WARN] SESSION_OPTION: pointer_scale inf refused" + of_client), 1u);
    EXPECT_EQ(log.count("SESSION_OPTION: pointer_scale nan refused"), 0u) << "folded: the same peer and place";
    zu_session_option option{2.0f};
    // uid 99 names no client, so nothing is set and a WARN line names the uid.
    zu_event stranger{SESSION_OPTION, ZU_KIND_REQUEST, 1, 99, &option, sizeof option};
    EXPECT_EQ(handle_session_option(nullptr, &stranger), nullptr);
    EXPECT_EQ(log.count("[WARN] SESSION_OPTION: client not found for uid=99"), 1u);
}

TEST_F(zu_server_handler_test, discover_answers_only_the_magic)
{
    // A probe with ZU_DISCOVER_MAGIC gets the magic back along with the session port, 45102.
    zu_discover_request probe{ZU_DISCOVER_MAGIC};
    zu_event request{DISCOVER, ZU_KIND_REQUEST, 1, 0, &probe, sizeof probe};
    zu_event *reply = handle_discover(nullptr, &request);
    ASSERT_NE(reply, nullptr);
    auto *block = static_cast<zu_discover_response *>(reply->params);
    EXPECT_EQ(block->magic, ZU_DISCOVER_MAGIC);
    EXPECT_EQ(block->port, 45102);
    zu_free_event(reply);
    log.clear();
    // Any other magic gets no reply and no log line at all.
    probe.magic = 1;
    EXPECT_EQ(handle_discover(nullptr, &request), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
