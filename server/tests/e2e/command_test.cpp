// The UDP command channel against the built server: answers to the sender, datagrams that are not
// one frame, attribution to a client only from its session's host, and a command address in use.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "nv_process.h"
#include "nv_session.h"
#include "nv_udp.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

// The frame types these tests send. In every call the third field is 1 for a request, and the
// expected replies carry 2 there.
constexpr uint32_t HEARTBEAT_TYPE = 11;
constexpr uint32_t CLICK_TYPE = 2;
constexpr uint32_t DISCOVER_TYPE = 7;

// Encodes the values as one msgpack array of unsigned integers in the project's own writer and
// returns the bytes written. For example, {0, 2} gives a two-element array.
std::string msgpack_array(std::initializer_list<uint64_t> values)
{
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, static_cast<uint32_t>(values.size()));
    for (uint64_t v : values)
        zu_msgpack_write_uint(&w, v);
    return {w.data, w.size};
}

// A left-button click.
std::string click(uint32_t uid, uint32_t index)
{
    // The index is the per-client sequence number that the server compares with the client's last
    // accepted one.
    return encode_frame(uid, CLICK_TYPE, 1, index, msgpack_array({0, 2}));
}

// Authorizes over the session channel and returns the third element of the reply's parameter
// array. The first element must be true and the second is skipped. It uses EXPECT rather than
// ASSERT because ASSERT cannot return from a function with a value.
uint32_t authorized_uid(session_client &phone)
{
    auto reply = phone.authorize();
    EXPECT_TRUE(reply);
    zu_msgpack_reader r(reply->params.data(), reply->params.size());
    zu_msgpack_expect_array(&r);
    EXPECT_TRUE(zu_msgpack_expect_bool(&r));
    zu_msgpack_expect_u32(&r);
    return zu_msgpack_expect_u32(&r);
}

// Each test gets its own server at TRACE level so that the "Processing event" lines are logged.
// SetUp waits for RUNNING so no datagram is sent before the command port listens.
class command_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.proc().wait_for_output("Server state changed: INIT -> RUNNING")) << server.proc().output();
    }

    server_process server{loopback_config("TRACE")};
};

TEST_F(command_test, heartbeat_is_answered_to_the_sender_and_other_lengths_are_dropped)
{
    udp_socket phone;
    phone.send_to(server.command_port(), encode_frame(0, HEARTBEAT_TYPE, 1, 7));
    auto reply = phone.receive();
    ASSERT_TRUE(reply) << server.proc().output();
    // The answer repeats the uid, type and index, with 2 in place of 1.
    EXPECT_EQ(*reply, encode_frame(0, HEARTBEAT_TYPE, 2, 7));

    const std::string frame = encode_frame(0, HEARTBEAT_TYPE, 1, 8);
    // One byte short and one byte over: neither datagram is exactly one frame, so neither may be
    // answered.
    phone.send_to(server.command_port(), frame.substr(0, frame.size() - 1));
    phone.send_to(server.command_port(), frame + std::string(1, '\0'));
    phone.send_to(server.command_port(), encode_frame(0, HEARTBEAT_TYPE, 1, 9));
    // Datagrams are handled in order: the first answer is the last heartbeat's.
    reply = phone.receive();
    ASSERT_TRUE(reply);
    // If either malformed datagram had been answered, this first reply would carry index 8.
    EXPECT_EQ(*reply, encode_frame(0, HEARTBEAT_TYPE, 2, 9));
}

TEST_F(command_test, click_is_acted_on_only_for_a_live_client_from_its_host)
{
    session_client session(server.session_port());
    const uint32_t uid = authorized_uid(session);
    udp_socket phone("127.0.0.1");
    udp_socket stranger("127.0.0.2");
    auto &out = server.proc();

    phone.send_to(server.command_port(), click(uid, 5));
    // Waiting here makes 5 the client's last index before the rejected clicks are sent.
    EXPECT_TRUE(out.wait_for_output("Processing event type: 2, index: 5\n")) << out.output();
    stranger.send_to(server.command_port(), click(uid, 6));  // another host with the client's uid
    phone.send_to(server.command_port(), click(uid + 1, 7));  // a uid that names no client
    phone.send_to(server.command_port(), click(uid, 5));     // not newer than the client's last
    phone.send_to(server.command_port(), click(uid, 8));
    // Commands are handled in order, so once index 8 is processed the three earlier clicks have
    // been handled too. That makes the absence checks below meaningful.
    EXPECT_TRUE(out.wait_for_output("Processing event type: 2, index: 8\n")) << out.output();
    EXPECT_NE(out.output().find("Discarding old command with index 5 (current index: 5)"), std::string::npos);
    EXPECT_EQ(out.output().find("index: 6\n"), std::string::npos);
    EXPECT_EQ(out.output().find("index: 7\n"), std::string::npos);
}

TEST_F(command_test, discover_is_answered_with_the_session_port_as_it_is)
{
    udp_socket phone;
    phone.send_to(server.command_port(), encode_frame(3, DISCOVER_TYPE, 1, 4, "\xce\x4b\x42\x4d\x43"));
    auto reply = phone.receive();
    ASSERT_TRUE(reply) << server.proc().output();
    const auto port = static_cast<uint64_t>(server.session_port());
    // The reply keeps uid 3 and index 4, and its second array element is the session port as a
    // plain integer.
    EXPECT_EQ(*reply, encode_frame(3, DISCOVER_TYPE, 2, 4, msgpack_array({0x4B424D43, port})));
}

TEST(command_start, address_in_use_fails_with_status_255)
{
    udp_socket holder;
    std::string config = loopback_config("INFO");
    // Nine is the length of "{command}". The server is pointed at the port the holder already has
    // bound, so binding the command port fails.
    config.replace(config.find("{command}"), 9, std::to_string(holder.port()));
    server_process server(config);
    int status = server.proc().wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << server.proc().output();
    EXPECT_NE(server.proc().output().find("[ERROR] Can't start command server.\n"), std::string::npos);
}

}  // namespace
