// Sessions against the built server over loopback: framing, malformed and oversize frames,
// admission with its responses, uids, and memory over many short sessions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nv_http.h"
#include "nv_phone.h"
#include "nv_process.h"
#include "nv_session.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

const std::string k_heartbeat = encode_frame(5, 11, 1, 7);
const std::string k_heartbeat_reply = encode_frame(5, 11, 2, 7);

// The values of an AUTHORIZE response in order: result, constant, uid, ports, MAC list, scale[, 3].
struct authorize_reply {
    uint32_t count = 0;
    bool result = false;
    uint32_t constant = 0, uid = 0, session_port = 0, command_port = 0;
    std::string macs;
    float scale = 0;
    uint32_t server_version = 0;
};

authorize_reply decode_authorize(const frame &f)
{
    authorize_reply a;
    zu_msgpack_reader r(f.params.data(), f.params.size());
    a.count = zu_msgpack_expect_array(&r);
    a.result = zu_msgpack_expect_bool(&r);
    a.constant = zu_msgpack_expect_u32(&r);
    a.uid = zu_msgpack_expect_u32(&r);
    a.session_port = zu_msgpack_expect_u32(&r);
    a.command_port = zu_msgpack_expect_u32(&r);
    uint32_t n = zu_msgpack_expect_str(&r);
    const char *text = zu_msgpack_read_bytes_inplace(&r, n);
    a.macs = text != nullptr ? std::string(text, n) : "";
    a.scale = zu_msgpack_expect_float(&r);
    if (a.count == 8)
        a.server_version = zu_msgpack_expect_u32(&r);
    EXPECT_FALSE(r.error);
    return a;
}

class session_test : public ::testing::Test {
protected:
    server_process server{loopback_config("TRACE"), {{"NV_DISPLAY_SCALE", "1.5"}}};
};

TEST_F(session_test, heartbeat_framing)
{
    session_client phone(server.session_port());
    ASSERT_TRUE(phone.connected()) << server.proc().output();

    phone.send_bytes(k_heartbeat);
    auto reply = phone.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, k_heartbeat_reply);

    // Split over sends: nothing until the last byte is in.
    phone.send_bytes(k_heartbeat.substr(0, 3));
    EXPECT_FALSE(phone.receive(100ms));
    phone.send_bytes(k_heartbeat.substr(3, 9));
    EXPECT_FALSE(phone.receive(100ms));
    phone.send_bytes(k_heartbeat.substr(12));
    EXPECT_TRUE(phone.receive());

    // Two frames in one send, then a bad header and a good frame in one send.
    phone.send_bytes(k_heartbeat + k_heartbeat);
    EXPECT_TRUE(phone.receive());
    EXPECT_TRUE(phone.receive());
    const std::string three_element_header("\x00\x00\x00\x08\x00\x00\x00\x04\x93\x05\x0b\x01", 12);
    phone.send_bytes(three_element_header + k_heartbeat);
    reply = phone.receive();
    ASSERT_TRUE(reply) << server.proc().output();
    EXPECT_EQ(reply->bytes, k_heartbeat_reply);
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Skipped a malformed frame of 12 bytes from client "))
        << server.proc().output();
}

TEST_F(session_test, oversize_frame_closes_only_its_connection)
{
    session_client greedy(server.session_port());
    session_client other(server.session_port());
    greedy.send_bytes(std::string("\x00\x20\x00\x00\x00\x00\x00\x05", 8));
    EXPECT_TRUE(greedy.closed_by_server());
    EXPECT_TRUE(server.proc().wait_for_output(
        "[WARN] Closing connection from 127.0.0.1: frame of 2097152 bytes exceeds the limit of 1048576"));
    other.send_bytes(k_heartbeat);
    EXPECT_TRUE(other.receive());
}

TEST_F(session_test, authorize_admits_and_refuses)
{
    session_client first(server.session_port());
    session_client second(server.session_port());
    auto a = decode_authorize(*first.authorize(1, 3));
    EXPECT_EQ(a.count, 8u);
    EXPECT_TRUE(a.result);
    EXPECT_EQ(a.constant, 2u);
    EXPECT_NE(a.uid, 0u);
    EXPECT_EQ(a.session_port, static_cast<uint32_t>(server.session_port()));
    EXPECT_EQ(a.command_port, static_cast<uint32_t>(server.command_port()));
    EXPECT_EQ(a.scale, 1.5f);
    EXPECT_EQ(a.server_version, 3u);
    EXPECT_TRUE(server.proc().wait_for_output("[INFO] Client " + std::to_string(a.uid) + " authorized with protocol version 3"));

    auto b = decode_authorize(*second.authorize(2, 1));
    EXPECT_EQ(b.count, 7u);
    EXPECT_NE(b.uid, 0u);
    EXPECT_NE(b.uid, a.uid);
    EXPECT_NE(b.uid, a.uid + 1) << "uids do not count up: a phone cannot guess another's";

    struct refusal {
        uint32_t type, version;
    };
    for (const auto &r : {refusal{3, 3}, refusal{9, 0}}) {  // an invalid type, a version too low
        auto no = decode_authorize(*second.authorize(r.type, r.version));
        EXPECT_FALSE(no.result);
        EXPECT_EQ(no.uid, 0u);
        EXPECT_EQ(no.session_port, 0u);
        EXPECT_EQ(no.macs, "");
        EXPECT_EQ(no.scale, 1.0f);
    }
    // One line for the first refusal; the repeats of this peer are folded into one a minute.
    EXPECT_TRUE(server.proc().wait_for_output("[ERROR] Authorization failed: Invalid client type"));
    // A parameter section that is no array still reaches the handler, which refuses it.
    second.send(10, 9, "\xc0");
    EXPECT_FALSE(decode_authorize(*second.receive()).result);
}

// A connection that never authorizes would hold its descriptor for ever: it is closed after 10 s.
TEST_F(session_test, a_connection_that_never_authorizes_is_closed)
{
    session_client silent(server.session_port());
    session_client admitted(server.session_port());
    ASSERT_TRUE(admitted.authorize());
    EXPECT_TRUE(silent.closed_by_server(20s));
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Closing connection from 127.0.0.1: not authorized within 10 s"));
    admitted.send(11, 2, "", admitted.uid());
    EXPECT_TRUE(admitted.receive()) << "the authorized session stays";
}

// A phone that sends and never reads makes the server hold its answers: past 1 MiB unsent, the
// session is closed instead of growing the server without bound.
TEST_F(session_test, a_client_that_never_reads_is_closed)
{
    session_client flood(server.session_port());
    ASSERT_TRUE(flood.authorize());
    std::string heartbeats;
    for (uint32_t i = 0; i < 20000; ++i)
        heartbeats += encode_frame(flood.uid(), 11, 1, i + 2);
    for (int round = 0; round < 200 && server.proc().output().find("bytes of answers not read") == std::string::npos; ++round)
        flood.send_bytes(heartbeats);
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Closing connection from 127.0.0.1 (client " + std::to_string(flood.uid()) + "): "));
    EXPECT_TRUE(server.proc().wait_for_output("bytes of answers not read"));
}

TEST_F(session_test, connections_come_and_go)
{
    uint32_t left = 0;
    {
        session_client leaving(server.session_port());
        ASSERT_TRUE(leaving.authorize());
        left = leaving.uid();
    }
    EXPECT_TRUE(server.proc().wait_for_output("[DEBUG] Connection closed."));
    EXPECT_TRUE(server.proc().wait_for_output("[TRACE] Client " + std::to_string(left) + " freed"));
    session_client staying(server.session_port());
    uint32_t uid = decode_authorize(*staying.authorize()).uid;
    EXPECT_NE(uid, 0u);
    EXPECT_NE(uid, left) << "a uid is never handed out twice";
}

size_t resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

// At the descriptor limit accept() fails at once every time it is tried: the listener pauses
// instead of spinning (one WARN, no flood of libevent's own error lines), the sessions it has are
// served meanwhile, and it accepts again once descriptors are free.
TEST(session_limits, out_of_descriptors_pauses_accepting_and_recovers)
{
    temp_dir dir;
    const std::string wrapper = dir.file("server-with-few-descriptors");
    write_file(wrapper, std::string("#!/bin/sh\nulimit -n 64\nexec ") + NV_SERVER_BIN + " \"$@\"\n");
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    server_process server(loopback_config("INFO"), {}, wrapper);
    std::vector<std::unique_ptr<session_client>> phones;
    for (int i = 0; i < 80; ++i)
        phones.push_back(std::make_unique<session_client>(server.session_port()));
    ASSERT_TRUE(server.proc().wait_for_output(
        "[WARN] Session listener: accept() failed: Too many open files; not accepting for a moment"))
        << server.proc().output();
    ASSERT_TRUE(phones.front()->authorize());
    phones.resize(10);
    session_client late(server.session_port());
    EXPECT_TRUE(late.authorize(1, 3, 1)) << server.proc().output();
    const std::string output = server.proc().output();
    size_t warnings = 0;
    for (size_t at = output.find("accept() failed"); at != std::string::npos; at = output.find("accept() failed", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(output.find("Error from accept() call"), std::string::npos);
}

// Started outside a desktop session, the server says so once and drops input quietly: a phone's
// flood of keys and texts costs one WARN a minute, not lines per event.
TEST(session_without_display, input_is_dropped_with_one_error_and_a_warn_a_minute)
{
    server_process server(loopback_config("INFO"), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    session_client phone(server.session_port());
    ASSERT_TRUE(phone.authorize());
    uint32_t index = 2;
    for (int i = 0; i < 100; ++i) {
        phone.send(4, index++, int_params({'a', 2, 0}), phone.uid());
        phone.send(5, index++, text_params("hi"), phone.uid());
    }
    phone.send(11, index);  // answered once everything before it was dispatched
    ASSERT_TRUE(phone.receive()) << server.proc().output();
    // The server's lines reach its output pipe a moment after the answer.
    ASSERT_TRUE(server.proc().wait_for_output("there is no display to send them to")) << server.proc().output();
    const std::string output = server.proc().output();
    auto count = [&](const std::string &text) {
        size_t n = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[ERROR] No display to send input to: the server was started outside a desktop session"), 1u)
        << output;
    EXPECT_EQ(count("[WARN] Dropped 1 input operations: there is no display to send them to"), 1u) << output;
    EXPECT_EQ(count("ERROR"), 1u) << output;
    EXPECT_EQ(count("inputbridge"), 0u) << output;
    // Its status does not call such input active.
    const std::string status = msgpack_json(http_send(server.http_port(), http_request("GET", "/status")).body);
    EXPECT_NE(status.find(R"("input_backend": "x11", "input_active": false,)"), std::string::npos) << status;
}

TEST(session_memory, many_short_sessions_do_not_grow_the_server)
{
    // Freed memory must come back for reuse, so the sanitizer's quarantine is switched off here.
    server_process server(loopback_config("INFO"), {{"ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0"}});
    auto cycle = [&] {
        session_client phone(server.session_port());
        auto reply = phone.authorize();
        ASSERT_TRUE(reply);
    };
    for (int i = 0; i < 100; ++i)
        cycle();  // warm up allocator caches
    size_t before = resident_kib(server.proc().pid());
    for (int i = 0; i < 1000; ++i)
        cycle();
    size_t after = resident_kib(server.proc().pid());
    RecordProperty("rss_before_kib", static_cast<int>(before));
    RecordProperty("rss_after_kib", static_cast<int>(after));
    EXPECT_LT(after, before + 1024) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
