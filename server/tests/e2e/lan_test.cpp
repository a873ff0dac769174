// Admission against peers on the local network, each a network namespace with an address and a
// hardware address of its own: datagrams forging an allowed phone's address, input in the form of
// a response, an index far ahead, and a phone's hardware address copied onto another device.
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "nv_http.h"
#include "nv_phone.h"
#include "nv_lan.h"
#include "nv_process.h"
#include "nv_session.h"
#include "nv_udp.h"
#include "x11_display.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

constexpr uint32_t k_mouse_move = 1, k_heartbeat = 11, k_request = 1, k_response = 2;

class lan_test : public ::testing::Test {
protected:
    private_display display;
    temp_dir app;
    std::unique_ptr<server_process> server;

    void start(const std::string &admission)
    {
        const std::string config = "[logger]\nlevel=INFO\nuse_console=1\nuse_system_log=0\n"
                                   "[session]\nlistener=0.0.0.0:{session}\n[command]\nlistener=0.0.0.0:{command}\n"
                                   "[http]\nlistener=127.0.0.1:{http}\n[admission]\n" + admission;
        server = std::make_unique<server_process>(
            config, std::map<std::string, std::string>{{"DISPLAY", display.name()}, {"NV_APP_DIR", app.path()}});
        ASSERT_TRUE(server->proc().wait_for_output("Server state changed: INIT -> RUNNING")) << server->proc().output();
    }
    // A session of the peer's, authorized.
    std::unique_ptr<session_client> phone_session(const lan_peer &peer)
    {
        std::unique_ptr<session_client> session;
        peer.inside([&] { session = std::make_unique<session_client>(server->session_port(), 10s, peer.host_address()); });
        EXPECT_TRUE(session->authorize()) << server->proc().output();
        return session;
    }
    // A UDP socket of the peer's, bound to `address` (one of the peer's).
    static std::unique_ptr<udp_socket> datagrams(const lan_peer &peer, const std::string &address)
    {
        std::unique_ptr<udp_socket> socket;
        peer.inside([&] { socket = std::make_unique<udp_socket>(address, 0); });
        return socket;
    }
    void move(const udp_socket &from, const lan_peer &via, uint32_t uid, uint32_t index, int pixels, uint32_t kind = k_request)
    {
        from.send_to(server->command_port(), encode_frame(uid, k_mouse_move, kind, index, int_params({pixels * 100, 0})),
                     via.host_address());
    }
    int pointer_x() { return display.pointer_x(); }
    bool logged(const std::string &line) { return server->proc().wait_for_output(line); }
};

#define REQUIRE_LAN(peer) \
    if (!(peer).ready())  \
    GTEST_SKIP() << (peer).error()

// The phone's own datagrams act; forged ones with its address but a guessed uid do nothing and are
// named, input in the form of a response does nothing, and an index far ahead (from someone who
// learnt the uid) is refused without locking the phone out.
TEST_F(lan_test, forged_datagrams_do_nothing_and_are_named)
{
    lan_peer phone(41, "02:00:00:00:00:41"), attacker(42, "02:00:00:00:00:42");
    REQUIRE_LAN(phone);
    REQUIRE_LAN(attacker);
    start("allow=10.231.41.0/24\n");
    auto session = phone_session(phone);
    const uint32_t uid = session->uid();
    ASSERT_NE(uid, 0u);
    auto own = datagrams(phone, phone.address());
    const int x0 = pointer_x();
    move(*own, phone, uid, 2, 5);
    ASSERT_TRUE(wait_until([&] { return pointer_x() == x0 + 5; })) << server->proc().output();

    ASSERT_TRUE(attacker.add_address(phone.address()));
    auto forged = datagrams(attacker, phone.address());
    uint32_t index = 100;
    for (uint32_t guess : {uid + 1, uid - 1, 1u, 2u, 3u, 0x12345u})
        move(*forged, attacker, guess, index++, 300);
    EXPECT_TRUE(logged("[WARN] Dropped a datagram from 10.231.41.2 naming uid " + std::to_string(uid + 1) +
                       ", which no session of 10.231.41.2 has"));
    move(*forged, attacker, uid, index++, 300, k_response);
    EXPECT_TRUE(logged("[WARN] Dropped event type 1 of kind 2 from 10.231.41.2: input acts only as a request"));
    move(*forged, attacker, uid, 3 + (1u << 21), 300);
    EXPECT_TRUE(logged("[WARN] Refused command index 2097155 of client " + std::to_string(uid) + " at 10.231.41.2"));

    // Datagrams are read in order: had any forged one acted, the pointer would be far off.
    move(*own, phone, uid, 3, 2);
    EXPECT_TRUE(wait_until([&] { return pointer_x() == x0 + 7; })) << pointer_x() - x0;
    EXPECT_EQ(server->proc().output().find("Dropped a datagram from 10.231.41.2 naming uid 1,"), std::string::npos)
        << "repeats from one source are folded";
}

// A trusted phone's hardware address copied onto a device at another address does not bring the
// trust along: that session waits for the user, named, while the real phone goes on.
TEST_F(lan_test, a_cloned_hardware_address_is_held_and_named)
{
    const std::string mac = "02:00:00:00:00:43";
    lan_peer phone(43, mac), clone(44, mac);
    REQUIRE_LAN(phone);
    REQUIRE_LAN(clone);
    start("mode=ask\n");
    auto session = phone_session(phone);
    EXPECT_TRUE(logged("[WARN] Phone " + mac + " at 10.231.43.2 asks to control this computer"));
    auto reply = http_send(server->http_port(), http_request("POST", "/phones", phones_answer("allow", mac)));
    EXPECT_EQ(msgpack_json(reply.body), R"({"result": "success"})");
    struct stat file{};
    ASSERT_EQ(stat(app.file("trusted-phones").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u) << "who may control this computer is the user's own business";

    auto copy = phone_session(clone);
    EXPECT_TRUE(logged("[WARN] Phone " + mac + " now also connects from 10.231.44.2 (it was at 10.231.43.2): "
                       "held until you allow it again"));
    std::string phones = msgpack_json(http_send(server->http_port(), http_request("GET", "/phones")).body);
    EXPECT_NE(phones.find(R"("address": "10.231.44.2", "uid": )" + std::to_string(copy->uid())), std::string::npos) << phones;
    EXPECT_NE(phones.find(R"("reason": "Phone )" + mac + " now also connects from 10.231.44.2"), std::string::npos) << phones;

    const int x0 = pointer_x();
    copy->send(k_mouse_move, 2, int_params({30000, 0}), copy->uid());
    copy->send(k_heartbeat, 3, "", copy->uid());
    EXPECT_TRUE(copy->receive()) << "the held session is answered, its move handled first";
    session->send(k_mouse_move, 2, int_params({400, 0}), session->uid());
    EXPECT_TRUE(wait_until([&] { return pointer_x() == x0 + 4; })) << pointer_x() - x0;
}

}  // namespace
