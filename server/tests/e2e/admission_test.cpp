// Admission end to end on a private X server: phones that are not local wait for the user's answer
// with their input dropped; allow, allow once, deny, forget, the pause switch, allowed networks,
// open mode, the limits on sessions per address and phones waiting, the user's answers stopping
// queued input at once, and what a peer can make the server spend (log lines, text fetches, a
// silent session's places and held keys).
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "nv_http.h"
#include "nv_phone.h"
#include "nv_process.h"
#include "nv_session.h"
#include "remote_frame.h"
#include "x11_display.h"
#include "x11_observer.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

constexpr uint32_t k_mouse_move = 1, k_keyboard = 4, k_input_get = 6, k_heartbeat = 11;

std::string admission_config(const std::string &settings)
{
    return loopback_config("DEBUG") + "\n[admission]\n" + settings;
}

std::string key_params(int32_t key, int32_t op)
{
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, 3);
    zu_msgpack_write_int(&w, key);
    zu_msgpack_write_int(&w, op);
    zu_msgpack_write_int(&w, 0);
    return std::string(w.data, w.size);
}

class admission_test : public ::testing::Test {
protected:
    private_display display;
    temp_dir app;

    std::unique_ptr<server_process> start(const std::string &settings)
    {
        auto server = std::make_unique<server_process>(
            admission_config(settings), std::map<std::string, std::string>{{"DISPLAY", display.name()}, {"NV_APP_DIR", app.path()}});
        EXPECT_TRUE(server->proc().wait_for_output("Server state changed: INIT -> RUNNING")) << server->proc().output();
        return server;
    }
    static std::string answer(server_process &server, const std::string &action, const std::string &identity = "")
    {
        http_reply reply = http_send(server.http_port(), http_request("POST", "/phones", phones_answer(action, identity)));
        return msgpack_json(reply.body);
    }
    static std::string phones(server_process &server)
    {
        return msgpack_json(http_send(server.http_port(), http_request("GET", "/phones")).body);
    }
    // A second phone, from 127.0.0.2, authorized and allowed once: its socket, and its uid in `uid`.
    static int allowed_second_phone(server_process &server, uint32_t &uid)
    {
        int fd = connect_from(2, server.session_port());
        EXPECT_GE(fd, 0);
        const std::string hello = encode_frame(0, 10, 1, 1, nvremote::authorize_params(1, 3));
        EXPECT_EQ(write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
        const std::regex waiting_uid(R"re("identity": "127\.0\.0\.2", "address": "127\.0\.0\.2", "uid": (\d+))re");
        std::smatch found;
        std::string listed;
        EXPECT_TRUE(wait_until([&] { return std::regex_search(listed = phones(server), found, waiting_uid); })) << listed;
        uid = found.empty() ? 0 : static_cast<uint32_t>(std::stoul(found[1]));
        EXPECT_EQ(answer(server, "allow_once", "127.0.0.2"), R"({"result": "success"})");
        return fd;
    }
    int pointer_x() { return display.pointer_x(); }
    // Moves by `pixels` on the session; true once the pointer stands `expected` pixels right of `from`.
    bool move_lands(session_client &phone, uint32_t index, int pixels, int from, int expected)
    {
        phone.send(k_mouse_move, index, int_params({pixels * 100, 0}), phone.uid());
        return wait_until([&] { return pointer_x() == from + expected; }, 5s);
    }
};

const std::string k_success = R"({"result": "success"})";

TEST_F(admission_test, a_pending_phone_acts_only_once_allowed_and_stays_trusted)
{
    auto server = start("mode=ask\ntrust_local=0\n");
    session_client phone(server->session_port());
    ASSERT_TRUE(phone.authorize());
    EXPECT_TRUE(server->proc().wait_for_output(
        "[WARN] Phone 127.0.0.1 at 127.0.0.1 asks to control this computer; allow it in Norvane or with: "
        "norvane-remote phones allow 127.0.0.1"));
    int start_x = pointer_x();
    phone.send(k_mouse_move, 2, int_params({5000, 0}), phone.uid());
    EXPECT_TRUE(server->proc().wait_for_output("Dropped event type 1 from client " + std::to_string(phone.uid()) + ": the phone waits for the user's answer"));
    phone.send(k_heartbeat, 3, "", phone.uid());
    EXPECT_TRUE(phone.receive()) << "heartbeats are answered while pending";
    EXPECT_NE(phones(*server).find(R"("pending": [{"identity": "127.0.0.1", "address": "127.0.0.1", "uid": )" + std::to_string(phone.uid())), std::string::npos);

    EXPECT_EQ(answer(*server, "allow", "nobody"), R"({"result": "error", "message": "Unknown phone: nobody"})");
    EXPECT_EQ(answer(*server, "allow", "127.0.0.1"), k_success);
    EXPECT_TRUE(move_lands(phone, 4, 10, start_x, 10)) << "only the move after the answer lands";
    EXPECT_NE(phones(*server).find(R"("pending": [], "trusted": [{"identity": "127.0.0.1", "address": "127.0.0.1")"),
              std::string::npos) << phones(*server);

    server.reset();  // the answer is remembered
    server = start("mode=ask\ntrust_local=0\n");
    session_client again(server->session_port());
    ASSERT_TRUE(again.authorize());
    int before = pointer_x();
    EXPECT_TRUE(move_lands(again, 2, 7, before, 7));

    // Forgotten, the phone waits again.
    EXPECT_EQ(answer(*server, "forget", "127.0.0.1"), k_success);
    EXPECT_TRUE(server->proc().wait_for_output("[WARN] Phone 127.0.0.1 at 127.0.0.1 asks to control this computer"));
    EXPECT_EQ(answer(*server, "forget", "127.0.0.1"), R"({"result": "error", "message": "Unknown phone: 127.0.0.1"})");
}

TEST_F(admission_test, allow_once_is_not_remembered_and_deny_shuts_the_phone_out)
{
    auto server = start("trust_local=0\n");  // asking is the default
    {
        session_client phone(server->session_port());
        ASSERT_TRUE(phone.authorize());
        EXPECT_EQ(answer(*server, "allow_once", "127.0.0.1"), k_success);
        int from = pointer_x();
        EXPECT_TRUE(move_lands(phone, 2, 3, from, 3));
    }
    session_client next(server->session_port());
    ASSERT_TRUE(next.authorize());
    EXPECT_NE(phones(*server).find(R"("pending": [{"identity": "127.0.0.1")"), std::string::npos) << phones(*server);

    EXPECT_EQ(answer(*server, "deny", "127.0.0.1"), k_success);
    EXPECT_TRUE(next.closed_by_server());
    session_client refused(server->session_port());
    EXPECT_TRUE(refused.closed_by_server()) << "new sessions of a denied phone are closed at accept";
    EXPECT_TRUE(server->proc().wait_for_output("[WARN] Closing a new session from 127.0.0.1: the phone was denied a moment ago"));
    EXPECT_EQ(answer(*server, "shrug", "127.0.0.1"), R"({"result": "error", "message": "Unknown action: shrug"})");
    EXPECT_EQ(msgpack_json(http_send(server->http_port(), http_request("POST", "/phones", "\x91\x01")).body),
              R"({"result": "error", "message": "Failed to parse request data."})");
}

// The bound on index jumps holds from a session's first command, measured from its AUTHORIZE: a
// forged first frame far ahead, or one exactly 2^20 ahead, is refused and leaves the phone's own
// next index working.
TEST_F(admission_test, a_far_ahead_first_frame_leaves_the_phone_working)
{
    auto server = start("");
    session_client phone(server->session_port());
    ASSERT_TRUE(phone.authorize());  // index 1
    phone.send(8, 0x40000000, "", phone.uid());  // MOUSE_STOP
    int from = pointer_x();
    phone.send(k_mouse_move, 1 + (1u << 20), int_params({500, 0}), phone.uid());
    EXPECT_TRUE(move_lands(phone, 2, 3, from, 3)) << "only the phone's own next index lands";
    EXPECT_TRUE(server->proc().wait_for_output("Refused command index 1073741824 of client " + std::to_string(phone.uid())));
    EXPECT_TRUE(move_lands(phone, 3, 2, from, 5));
}

TEST_F(admission_test, allowed_networks_open_mode_and_the_pause_switch)
{
    for (const char *settings : {"trust_local=0\nallow=10.0.0.0/8, 127.0.0.0/8, ::1\n", "mode=open\ntrust_local=0\n"}) {
        SCOPED_TRACE(settings);
        auto server = start(settings);
        session_client phone(server->session_port());
        ASSERT_TRUE(phone.authorize());
        int from = pointer_x();
        EXPECT_TRUE(move_lands(phone, 2, 4, from, 4));

        EXPECT_EQ(answer(*server, "pause"), k_success);
        EXPECT_NE(msgpack_json(http_send(server->http_port(), http_request()).body).find(R"("input_paused": true)"),
                  std::string::npos);
        phone.send(k_mouse_move, 3, int_params({5000, 0}), phone.uid());
        EXPECT_TRUE(server->proc().wait_for_output("Dropped event type 1 from client " + std::to_string(phone.uid()) + ": input is paused"));
        EXPECT_EQ(answer(*server, "resume"), k_success);
        EXPECT_TRUE(move_lands(phone, 4, 2, from, 6)) << "the paused move was dropped";
    }
}

// The user's answer returns only once what the phones it stops had queued is dropped: a thousand
// keys sent before a pause or a deny do not go on typing after it.
TEST_F(admission_test, pause_and_deny_drop_what_is_queued_at_once)
{
    setenv("DISPLAY", display.name().c_str(), 1);  // the recorder watches the server's display
    auto server = start("trust_local=0\n");
    x11_raw_recorder recorder;
    const auto pressed = [](const std::vector<raw_event> &events, int keycode) {
        return std::count_if(events.begin(), events.end(),
                             [&](const raw_event &e) { return e.type == XI_RawKeyPress && e.detail == keycode; });
    };
    const auto presses = [&](int keycode) { return pressed(recorder.events(), keycode); };
    const auto typing = [&](int keycode) {
        return recorder.wait_for([&](const std::vector<raw_event> &events) { return pressed(events, keycode) > 0; });
    };
    const int x = x11_keycode_of(XK_x), z = x11_keycode_of(XK_z);
    const auto burst = [](const session_client &phone, uint32_t first_index) {
        std::string frames;
        for (uint32_t i = 0; i < 1000; ++i)
            frames += encode_frame(phone.uid(), k_keyboard, 1, first_index + i, key_params('x', 2));
        return frames;
    };
    // A key sent after the answer, on a phone the answer let through: when it arrives, whatever was
    // queued before it has had its turn.
    const auto fence = [&](session_client &phone, uint32_t index) {
        phone.send(k_keyboard, index, key_params('z', 2), phone.uid());
        return typing(z);
    };

    session_client phone(server->session_port());
    ASSERT_TRUE(phone.authorize());
    ASSERT_EQ(answer(*server, "allow_once", "127.0.0.1"), k_success);
    phone.send_bytes(burst(phone, 2));
    ASSERT_TRUE(typing(x));
    EXPECT_EQ(answer(*server, "pause"), k_success);
    const auto typed_before = presses(x);
    EXPECT_EQ(answer(*server, "resume"), k_success);
    ASSERT_TRUE(fence(phone, 2000));
    EXPECT_EQ(presses(x), typed_before) << "keys typed after the pause was answered";
    EXPECT_LT(typed_before, 1000) << "the pause came after the whole burst: nothing was tested";

    // After a deny the fence comes from another phone (127.0.0.2), allowed once.
    recorder.clear();
    phone.send_bytes(burst(phone, 3000));
    ASSERT_TRUE(typing(x));
    EXPECT_EQ(answer(*server, "deny", "127.0.0.1"), k_success);
    const auto typed_before_deny = presses(x);
    EXPECT_TRUE(phone.closed_by_server());
    uint32_t other_uid = 0;
    int other = allowed_second_phone(*server, other_uid);
    ASSERT_NE(other_uid, 0u);
    const std::string marker = encode_frame(other_uid, k_keyboard, 1, 2, key_params('z', 2));
    ASSERT_EQ(write(other, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    EXPECT_TRUE(typing(z));
    EXPECT_EQ(presses(x), typed_before_deny) << "keys typed after the deny was answered";
    EXPECT_LT(typed_before_deny, 1000);
    close(other);
}

// The user's answer stops a running text within a key, whether the server may paste or not: once
// the answer returned at most 2 keys of a 20,000-character text arrive, and only the few typed while
// it travelled to the server come after it was given. The fence is a key of another phone
// (127.0.0.2), queued after the answer: when it arrives, the stopped text has had its chance.
TEST_F(admission_test, pause_deny_and_forget_stop_a_running_text_within_a_key)
{
    setenv("DISPLAY", display.name().c_str(), 1);  // the recorder watches the server's display
    struct stop_case {
        const char *answer;
        const char *identity;
        const char *fallback;
    };
    const stop_case cases[] = {{"pause", "", "1"},           {"pause", "", "0"},
                               {"deny", "127.0.0.1", "1"},   {"deny", "127.0.0.1", "0"},
                               {"forget", "127.0.0.1", "1"}, {"forget", "127.0.0.1", "0"}};
    const std::string text(20000, 'x');
    std::unique_ptr<Display, int (*)(Display *)> marker_display(XOpenDisplay(display.name().c_str()), XCloseDisplay);
    ASSERT_NE(marker_display, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " with clipboard_fallback=" + c.fallback);
        auto server = start(std::string("trust_local=0\n[input]\nclipboard_fallback=") + c.fallback + "\n");
        x11_raw_recorder recorder;
        const int x = x11_keycode_of(XK_x), z = x11_keycode_of(XK_z);
        using event_span = std::span<const raw_event>;
        const auto presses = [](event_span events, int keycode) {
            return std::count_if(events.begin(), events.end(),
                                 [&](const raw_event &e) { return e.type == XI_RawKeyPress && e.detail == keycode; });
        };
        const auto mark = [&](int dx) {
            XTestFakeRelativeMotionEvent(marker_display.get(), dx, 0, 0);
            XSync(marker_display.get(), False);
        };
        const auto marker = [](const std::vector<raw_event> &events, int dx) {
            return std::find_if(events.begin(), events.end(),
                                [&](const raw_event &e) { return e.type == XI_RawMotion && e.dx == dx; });
        };
        session_client phone(server->session_port());
        ASSERT_TRUE(phone.authorize());
        ASSERT_EQ(answer(*server, "allow", "127.0.0.1"), k_success);
        uint32_t other_uid = 0;
        int other = allowed_second_phone(*server, other_uid);
        ASSERT_NE(other_uid, 0u);

        phone.send(5, 2, text_params(text), phone.uid());
        ASSERT_TRUE(recorder.wait_for([&](const std::vector<raw_event> &e) { return presses(e, x) > 0; }));
        // Motions of this test's own as the answer goes and once it returned: the X server handles
        // each after every key the server had posted by then.
        mark(1);
        EXPECT_EQ(answer(*server, c.answer, c.identity), k_success);
        mark(2);
        if (std::string(c.answer) == "pause") {
            EXPECT_EQ(answer(*server, "resume"), k_success);
        }
        const std::string fence = encode_frame(other_uid, k_keyboard, 1, 2, key_params('z', 2));
        ASSERT_EQ(write(other, fence.data(), fence.size()), static_cast<ssize_t>(fence.size()));
        EXPECT_TRUE(recorder.wait_for([&](const std::vector<raw_event> &e) { return presses(e, z) > 0; }));
        const auto events = recorder.events();
        const auto given = marker(events, 1), returned = marker(events, 2);
        EXPECT_LE(presses({returned, events.end()}, x), 2) << "keys after the answer returned";
        // While the answer travels (a few milliseconds) the text goes on; a text stopped only
        // between pieces of it went on for hundreds of keys more.
        EXPECT_LT(presses({given, events.end()}, x), 100) << "keys after the answer was given";
        EXPECT_LT(presses(events, x), 20000) << "the answer came after the whole text: nothing was tested";
        close(other);
    }
}

// A waiting phone sending what the server refuses, as fast as it can, cannot rotate the user's log
// away: its repeated lines are folded into one a minute.
TEST_F(admission_test, a_flood_of_refused_frames_leaves_the_log_in_place)
{
    const std::string log = app.file("server.log");
    auto server = start("trust_local=0\n[logger]\nfile=" + log + "\nmax_file_size=65536\n");
    session_client phone(server->session_port());
    ASSERT_TRUE(phone.authorize());
    // Unfolded, these refusals would fill the 64 KiB file and more; a waiting phone is read at about
    // 4 KiB a second, so it takes a few seconds to get through.
    std::string flood;
    for (uint32_t i = 0; i < 1000; ++i)
        flood += encode_frame(phone.uid(), k_mouse_move, 2, i + 2, int_params({1, 0}));  // kind 2: refused
    phone.send_bytes(flood);
    phone.send(k_heartbeat, 1, "", phone.uid());
    ASSERT_TRUE(phone.receive(20s)) << "the flood was read";
    const std::string written = read_file(log);
    EXPECT_NE(written.find("Server starting with config file"), std::string::npos) << "the log was rotated away";
    size_t refusals = 0;
    for (size_t at = written.find("of kind 2 from"); at != std::string::npos; at = written.find("of kind 2 from", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 1u);
}

// Nothing a phone sends holds the input thread long: one text fetch of a phone waits at a time, the
// others are answered with an empty text at once.
TEST_F(admission_test, a_phone_has_one_text_fetch_waiting_at_most)
{
    auto server = start("");
    session_client phone(server->session_port());
    ASSERT_TRUE(phone.authorize());
    for (uint32_t i = 0; i < 3; ++i)
        phone.send(k_input_get, 2 + i, "", phone.uid());
    int empty = 0;
    for (auto reply = phone.receive(2s); reply; reply = phone.receive(2s))
        empty += reply->type == k_input_get && reply->params == "\xa0";
    EXPECT_GE(empty, 2);
}

// A silent session is noticed: one that waits for an answer gives its place up, and what a phone
// that froze mid-gesture holds is released, without waiting for its connection to time out.
TEST_F(admission_test, silent_sessions_give_their_place_and_their_keys_back)
{
    setenv("DISPLAY", display.name().c_str(), 1);
    auto server = start("trust_local=0\nallow=127.0.0.3\n");
    session_client waiting(server->session_port());
    ASSERT_TRUE(waiting.authorize());
    int held = connect_from(3, server->session_port());
    ASSERT_GE(held, 0);
    const std::string hello = encode_frame(0, 10, 1, 1, nvremote::authorize_params(1, 3));
    ASSERT_EQ(write(held, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    x11_raw_recorder recorder;
    ASSERT_TRUE(wait_until([&] { return server->proc().output().find("authorized with protocol version 3") !=
                                        server->proc().output().rfind("authorized with protocol version 3"); }));
    const std::string status = msgpack_json(http_send(server->http_port(), http_request()).body);
    const std::regex allowed_uid(R"re("uid": (\d+), "address": "127\.0\.0\.3")re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(status, found, allowed_uid)) << status;
    const std::string shift_down = encode_frame(static_cast<uint32_t>(std::stoul(found[1])), k_keyboard, 1, 2, key_params(0xE200, 0));
    ASSERT_EQ(write(held, shift_down.data(), shift_down.size()), static_cast<ssize_t>(shift_down.size()));
    const int shift = x11_keycode_of(XK_Shift_L);
    const auto shift_is = [&](int type) {
        return recorder.wait_for([&](const std::vector<raw_event> &events) {
            return std::any_of(events.begin(), events.end(), [&](const raw_event &e) { return e.type == type && e.detail == shift; });
        }, 45s);
    };
    ASSERT_TRUE(shift_is(XI_RawKeyPress));
    EXPECT_TRUE(server->proc().wait_for_output(
        "[WARN] Closing the session of phone 127.0.0.1 at 127.0.0.1: it waits for an answer and sent nothing for 30 s", 45s));
    EXPECT_TRUE(waiting.closed_by_server());
    EXPECT_TRUE(shift_is(XI_RawKeyRelease));
    EXPECT_TRUE(server->proc().wait_for_output("Releasing what client " + found[1].str() + " holds: nothing received for 30 s"));
    close(held);
}

TEST(admission_start, a_bad_allow_entry_is_a_start_up_error)
{
    server_process server(admission_config("allow=192.168.1.0/24, 10.0.0.300\n"));
    int status = server.proc().wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(server.proc().output().find(
                  "[FATAL] Invalid configuration: admission.allow: '10.0.0.300' is neither an address nor a network"),
              std::string::npos) << server.proc().output();
}


// True once the server has closed the connection.
bool closed(int fd)
{
    return wait_until([&] {
        char byte;
        return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }, 5s);
}

// The identities of the phones waiting, in the order GET /phones lists them.
std::vector<std::string> waiting(server_process &server)
{
    std::string json = msgpack_json(http_send(server.http_port(), http_request("GET", "/phones")).body);
    json = json.substr(0, json.find("\"trusted\""));
    static const std::regex identity(R"re("identity": "([^"]*)")re");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), identity); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST(admission_limits, sessions_per_address_and_phones_waiting_are_bounded)
{
    server_process server(admission_config("trust_local=0\nallow=127.0.0.3\n"));
    ASSERT_TRUE(server.proc().wait_for_output("Server state changed: INIT -> RUNNING")) << server.proc().output();
    const int port = server.session_port();
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i)
        fds.push_back(connect_from(3, port));
    int fifth = connect_from(3, port);
    EXPECT_TRUE(closed(fifth));
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Closing a new session from 127.0.0.3: too many sessions from this address"));

    // A phone waits with two sessions at most.
    std::vector<int> first_phone = {connect_from(10, port), connect_from(10, port)};
    int third = connect_from(10, port);
    EXPECT_TRUE(closed(third));
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Closing a new session from 127.0.0.10: this phone already waits for an answer"));

    // Fifteen more phones fill the 32 places; they are listed in the order they came.
    for (int host = 11; host < 26; ++host)
        for (int i = 0; i < 2; ++i)
            fds.push_back(connect_from(host, port));
    ASSERT_TRUE(wait_until([&] { return waiting(server).size() == 32; })) << waiting(server).size();
    std::vector<std::string> order = waiting(server);
    EXPECT_EQ(order.front(), "127.0.0.10");
    EXPECT_EQ(order.back(), "127.0.0.25");
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const std::string &a, const std::string &b) {
        return std::stoi(a.substr(8)) < std::stoi(b.substr(8));
    }));

    // A new phone takes the place of the session that waited longest where most wait; a phone that
    // already waits cannot take a second place.
    int newcomer = connect_from(40, port);
    EXPECT_TRUE(closed(first_phone[0]));
    EXPECT_TRUE(server.proc().wait_for_output(
        "[WARN] 32 phones wait for an answer: closing the session of phone 127.0.0.10 at 127.0.0.10, which waited "
        "longest, for a new phone at 127.0.0.40"));
    ASSERT_TRUE(wait_until([&] { return !waiting(server).empty() && waiting(server).back() == "127.0.0.40"; }));
    int again = connect_from(40, port);
    EXPECT_TRUE(closed(again));
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Closing a new session from 127.0.0.40: too many phones wait for an answer"));
    EXPECT_EQ(waiting(server).size(), 32u);

    for (int fd : fds)
        close(fd);
    for (int fd : {fifth, third, newcomer, again, first_phone[0], first_phone[1]})
        close(fd);
    session_client still(server.session_port());
    EXPECT_TRUE(wait_until([&] { return still.authorize().has_value(); })) << "the server keeps serving";
}

}  // namespace
