// Discovery on the fixed port 45101 against the built server: the exact reply, what is ignored, and
// a server whose port is taken. The only tests that use that port; they hold its CTest resource lock.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <map>
#include <string>

#include "../unit/hex_bytes.h"
#include "nv_http.h"
#include "nv_process.h"
#include "nv_session.h"
#include "nv_udp.h"

namespace {

using namespace nv_test;

const std::map<std::string, std::string> k_fixed_port = {{"NV_DISCOVERY_PORT", "45101"}};
const std::string k_magic = hex_bytes("ce 4b 42 4d 43");
const std::string k_request = hex_bytes("00 00 00 0e 00 00 00 05 94 00 07 01 00") + k_magic;

std::string be32(size_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The reply phones expect: the session port with its two bytes exchanged, in the shortest integer
// form, written out here rather than by the project's encoder.
std::string expected_reply(int session_port)
{
    unsigned swapped = (session_port & 0xff) << 8 | session_port >> 8;
    std::string port = swapped < 0x80    ? std::string(1, static_cast<char>(swapped))
                       : swapped < 0x100 ? "\xcc" + std::string(1, static_cast<char>(swapped))
                                         : "\xcd" + be32(swapped).substr(2);
    const std::string params = "\x92" + k_magic + port;
    return be32(9 + params.size()) + be32(5) + hex_bytes("94 00 07 02 00") + params;
}

server_process &started(server_process &server)
{
    EXPECT_TRUE(server.proc().wait_for_output("Discovery server listening on port 45101")) << server.proc().output();
    return server;
}

TEST(discovery, request_gets_the_session_port_with_its_bytes_exchanged)
{
    ASSERT_EQ(to_hex(expected_reply(45102)), "00000012000000059400070200" "92ce4b424d43cd2eb0");

    server_process server(loopback_config("DEBUG"), k_fixed_port);
    started(server);
    udp_socket phone;
    phone.send_to(45101, k_request);
    auto reply = phone.receive();
    ASSERT_TRUE(reply) << server.proc().output();
    EXPECT_EQ(to_hex(*reply), to_hex(expected_reply(server.session_port())));
    EXPECT_TRUE(server.proc().wait_for_output("[DEBUG] Discovery accepted.\n"));

    // A clean stop joins the responder's thread before the server reports it stopped.
    server.proc().signal(SIGINT);
    int status = server.proc().wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server.proc().output();
    const std::string out = server.proc().output();
    EXPECT_LT(out.find("[DEBUG] Discovery server stopped\n"), out.find("[DEBUG] Stopped\n")) << out;
}

TEST(discovery, answers_any_frame_whose_block_starts_with_the_magic_and_nothing_else)
{
    // A frame of exactly 512 bytes whose section holds the magic and padding; the socket cuts off
    // what follows it.
    const std::string padded = be32(508) + be32(5) + hex_bytes("94 00 07 01 00") + k_magic +
                               std::string(494, '\xc0') + std::string(88, 'x');
    const struct {
        const char *name;
        std::string datagram;
        bool answered;
    } cases[] = {
        {"one byte more", k_request + std::string(1, '\0'), false},
        {"one byte less", k_request.substr(0, k_request.size() - 1), false},
        {"other magic", k_request.substr(0, 17) + "\x44", false},
        {"heartbeat", encode_frame(0, 11, 1, 1), false},
        {"click with the magic as lparam", encode_frame(0, 2, 1, 1, "\x92" + k_magic + std::string(1, '\0')), true},
        {"longer than 512 bytes", padded, true},
    };
    server_process server(loopback_config("DEBUG"), k_fixed_port);
    started(server);
    std::vector<std::unique_ptr<udp_socket>> phones;
    for (const auto &c : cases) {
        phones.push_back(std::make_unique<udp_socket>());
        phones.back()->send_to(45101, c.datagram);
    }
    // Datagrams are handled in order, so once this one is answered every earlier answer was sent.
    udp_socket last;
    last.send_to(45101, k_request);
    ASSERT_TRUE(last.receive()) << server.proc().output();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto reply = phones[i]->receive(cases[i].answered ? 5s : 0ms);
        EXPECT_EQ(reply.has_value(), cases[i].answered);
        if (reply) {
            EXPECT_EQ(to_hex(*reply), to_hex(expected_reply(server.session_port())));
        }
    }
}

// A port in use costs only discovery: the server runs, and its status says discovery is off.
TEST(discovery, port_taken_leaves_the_server_running_without_discovery)
{
    udp_socket holder("127.0.0.1", 45101);
    server_process server(loopback_config("DEBUG"), k_fixed_port);
    ASSERT_TRUE(server.proc().wait_for_output(
        "[WARN] Discovery port 45101 cannot be bound: phones will not find this server by broadcast\n"))
        << server.proc().output();

    session_client phone(server.session_port());
    phone.send(11, 1);
    EXPECT_TRUE(phone.receive()) << "session";
    udp_socket command;
    command.send_to(server.command_port(), encode_frame(0, 11, 1, 2));
    EXPECT_TRUE(command.receive()) << "command";
    http_reply status = http_send(server.http_port(), http_request());
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(msgpack_json(status.body).find("\"server_status\": \"RUNNING\", \"discovery\": false"), std::string::npos)
        << msgpack_json(status.body);
}

}  // namespace
