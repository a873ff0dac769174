// The HTTP control interface against the built server: paths and methods, the status and
// configuration bodies (decoded by python3-msgpack), saving the file, and the refusals that keep it
// a local interface.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "nv_http.h"
#include "nv_process.h"
#include "nv_session.h"
#include "config/zu_config_schema.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

// A POST /config body: one map per entry with the given keys and the entry's three texts.
std::string config_body(const std::vector<std::vector<std::string>> &entries,
                        const std::vector<std::string> &keys = {"section", "key", "value"})
{
    // Each entry needs at least three strings and keys exactly three. For example, {{"logger",
    // "level", "DEBUG"}} gives a one-element array holding a map of three string pairs.
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, static_cast<uint32_t>(entries.size()));
    for (const auto &entry : entries) {
        zu_msgpack_start_map(&w, 3);
        for (size_t i = 0; i < 3; ++i) {
            zu_msgpack_write_cstr(&w, keys[i].c_str());
            zu_msgpack_write_str(&w, entry[i].data(), static_cast<uint32_t>(entry[i].size()));
        }
    }
    return {w.data, w.size};
}

// What the server reports of its file: the path with every link resolved.
std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    // When resolution fails the result is "", so the status comparison fails instead of the test
    // crashing.
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

ino_t inode(const std::string &path)
{
    // A failed stat leaves st zeroed and the result is 0. A changed inode shows that a save
    // produced a new file rather than rewriting the old one in place.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}

const std::string k_success = R"({"result": "success"})";

std::string error_reply(const std::string &message)
{
    // The message is pasted in without escaping, so it must not contain a quote or backslash.
    return R"({"result": "error", "message": ")" + message + "\"}";
}

// Every test starts a fresh server at INFO level with its own configuration file. SetUp waits
// until it is RUNNING.
class http_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.proc().wait_for_output("Server state changed: INIT -> RUNNING")) << server.proc().output();
    }

    http_reply get(const std::string &path) { return http_send(server.http_port(), http_request("GET", path)); }

    // The default type is the one POST /config requires; another test checks that other types are
    // refused.
    http_reply post(const std::string &path, const std::string &body,
                    const std::string &type = "application/x-msgpack")
    {
        return http_send(server.http_port(), http_request("POST", path, body, type));
    }

    // The body of a 200 reply as JSON.
    std::string json(const http_reply &reply)
    {
        EXPECT_EQ(reply.status, 200) << reply.reason;
        // The header is looked up by its lower-case name. A missing header compares as "", so the
        // failure message shows it.
        EXPECT_EQ(reply.headers.count("content-type") ? reply.headers.at("content-type") : "", "application/x-msgpack");
        return msgpack_json(reply.body);
    }

    std::string listener(const char *name, int port) const
    {
        return "\"" + std::string(name) + "\": \"127.0.0.1:" + std::to_string(port) + "\"";
    }

    // The whole expected /status body as text. Key order and spacing must match msgpack_json's
    // output exactly, and clients is inserted between the brackets of connected_at's array.
    std::string status_json(const std::string &clients, const std::string &log_path = "")
    {
        return R"({"server_status": "RUNNING", "discovery": true, "admission_mode": "ask", "input_paused": false, "input_backend": "x11", "input_active": true, )"
               R"("listeners": {)" + listener("session", server.session_port()) + ", " +
               listener("command", server.command_port()) + ", " + listener("http", server.http_port()) +
               R"(}, "connected_clients": [)" + clients + R"(], "log_path": ")" + log_path + R"(", "pid": )" + std::to_string(server.proc().pid()) +
               R"(, "config_path": ")" + real_path(server.config_path()) + "\"}";
    }

    std::string config_json() { return json(get("/config")); }

    server_process server{loopback_config("INFO")};
};

TEST_F(http_test, status_lists_state_listeners_clients_log_path_pid_and_config_path)
{
    // With no session connected, the client list is empty.
    EXPECT_EQ(json(get("/status")), status_json(""));

    session_client first(server.session_port());
    session_client second(server.session_port());
    std::string two;
    const std::regex uids(R"("uid": \d+)");
    // Sessions register with the server after the connect returns, so the test polls until two
    // uids are listed.
    ASSERT_TRUE(wait_until([&] {
        two = json(get("/status"));
        return std::distance(std::sregex_iterator(two.begin(), two.end(), uids), std::sregex_iterator()) == 2;
    }));
    // Uids differ from run to run, so each one is set to 0 before the whole body is compared.
    two = std::regex_replace(two, uids, R"("uid": 0)");
    const std::regex epoch_seconds(R"("connected_at": (\d+))");
    std::smatch at;
    ASSERT_TRUE(std::regex_search(two, at, epoch_seconds));
    // The connection time varies, so it is only checked against a lower bound before being zeroed.
    EXPECT_GT(std::stoull(at[1]), 1700000000u);
    // Both clients come from loopback and are listed as admitted "local".
    EXPECT_EQ(std::regex_replace(two, epoch_seconds, R"("connected_at": 0)"),
              status_json(R"({"uid": 0, "address": "127.0.0.1", "connected_at": 0, "identity": "127.0.0.1", )"
                          R"("admission": "local"}, {"uid": 0, "address": "127.0.0.1", "connected_at": 0, )"
                          R"("identity": "127.0.0.1", "admission": "local"})"));

    // The log path is read from the store on every request.
    const std::string log = server.dir().file("later.log");
    // The new logger.file shows up in the next /status without a restart.
    ASSERT_EQ(json(post("/config", config_body({{"logger", "file", log}}))), k_success);
    EXPECT_NE(json(get("/status")).find("\"log_path\": \"" + log + "\""), std::string::npos);
}

TEST_F(http_test, methods_and_paths)
{
    // A null reason means any reason phrase is accepted: the reply's own reason is compared with
    // itself.
    const struct {
        const char *method, *path;
        int status;
        const char *reason;
    } cases[] = {
        {"GET", "/command", 405, "Only POST method is allowed"},
        {"POST", "/status", 405, "Only GET method is allowed"},
        {"PUT", "/config", 501, nullptr},
        {"DELETE", "/status", 501, nullptr},
        {"OPTIONS", "/config", 501, nullptr},
        {"GET", "/other", 404, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        http_reply reply = http_send(server.http_port(), http_request(c.method, c.path));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.reason, c.reason != nullptr ? c.reason : reply.reason);
    }
    // POST /command answers success whatever its body, even with an empty content type.
    for (const std::string body : {"", "\x01\x02 anything"})
        EXPECT_EQ(json(post("/command", body, "")), k_success);
}

TEST_F(http_test, config_lists_sets_adds_and_saves)
{
    // The listing follows the order of the entries in the file.
    const std::string listed =
        R"([{"section": "logger", "key": "level", "value": "INFO"}, )"
        R"({"section": "logger", "key": "use_console", "value": "1"}, )"
        R"({"section": "logger", "key": "use_system_log", "value": "0"}, )"
        R"({"section": "session", "key": "listener", "value": "127.0.0.1:)" + std::to_string(server.session_port()) + R"("}, )"
        R"({"section": "command", "key": "listener", "value": "127.0.0.1:)" + std::to_string(server.command_port()) + R"("}, )"
        R"({"section": "http", "key": "listener", "value": "127.0.0.1:)" + std::to_string(server.http_port()) + "\"}";
    EXPECT_EQ(config_json(), listed + "]");

    // Only the values count, whatever the keys say.
    ASSERT_EQ(json(post("/config", config_body({{"logger", "level", "DEBUG"}}, {"a", "b", "c"}))), k_success);
    // An unknown section is accepted and added after the known entries.
    ASSERT_EQ(json(post("/config", config_body({{"extra", "name", "two words"}}))), k_success);
    std::string expected = listed + R"(, {"section": "extra", "key": "name", "value": "two words"}])";
    // Six is the length of "\"INFO\"". Its first match is logger.level's value, the only entry
    // that changed.
    expected.replace(expected.find("\"INFO\""), 6, "\"DEBUG\"");
    EXPECT_EQ(config_json(), expected);
    const std::string file = read_file(server.config_path());
    EXPECT_NE(file.find("[logger]\nlevel=DEBUG\n"), std::string::npos) << file;
    // The new section is written last, after a blank line.
    EXPECT_TRUE(file.ends_with("\n\n[extra]\nname=two words\n")) << file;

    // The empty array saves the file as it is.
    const ino_t before = inode(server.config_path());
    // The empty msgpack array changes no entry. The content stays the same, but the inode changes,
    // so the file was written anew.
    EXPECT_EQ(json(post("/config", "\x90")), k_success);
    EXPECT_EQ(read_file(server.config_path()), file);
    EXPECT_NE(inode(server.config_path()), before);

    // A value of 255 bytes fits the store.
    const std::string longest(255, 'v');
    // 255 bytes is accepted; the 256-byte value in the refusal test is not.
    EXPECT_EQ(json(post("/config", config_body({{"long", "k", longest}}))), k_success);
    EXPECT_NE(config_json().find(R"("value": ")" + longest + "\"}]"), std::string::npos);
}

// A body of `count` new entries.
std::string many_new_entries(int count)
{
    // Keys k0 to k(count-1) in section "many". Each one is new, so the number of entries grows by
    // count.
    std::vector<std::vector<std::string>> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"many", "k" + std::to_string(i), "v"});
    return config_body(entries);
}

TEST_F(http_test, config_refusals_change_nothing)
{
    const std::string bad = error_reply("Failed to parse request data.");
    const std::string not_array = error_reply("Invalid request format: expected an array.");
    // A one-entry array whose map holds the integer 5 as its value, a body config_body cannot
    // build because it only writes strings.
    const std::string number_value = "\x91\x83\xa7section\xa1s\xa3key\xa1k\xa5value\x05";
    // Each case is posted alone and must leave both the file and the listing unchanged. "good
    // entry then a bad one" shows that a request is applied whole or not at all, since its TRACE
    // level is not kept. 1000 new entries plus the existing ones go past the limit of 1000.
    const struct {
        const char *name;
        std::string body;
        std::string reply;
    } cases[] = {
        {"map instead of array", "\x81\xa1" "a\xa1" "b", not_array},
        {"empty body", "", not_array},
        {"number as value", number_value, bad},
        {"value of 256 bytes", config_body({{"s", "k", std::string(256, 'v')}}), bad},
        {"line break in a value", config_body({{"s", "k", "a\nb"}}), bad},
        {"carriage return in a key", config_body({{"s", "a\rb", "v"}}), bad},
        {"bracket in a section", config_body({{"s]", "k", "v"}}), bad},
        {"equals sign in a key", config_body({{"s", "k=", "v"}}), bad},
        {"comment sign in a value", config_body({{"s", "k", "a;b"}}), bad},
        {"hash in a value", config_body({{"s", "k", "a#b"}}), bad},
        {"key read as a comment", config_body({{"s", "#k", "v"}}), bad},
        {"key read as a header", config_body({{"s", "[k", "v"}}), bad},
        {"value in quotes", config_body({{"s", "k", "\"v\""}}), bad},
        {"space before a key", config_body({{"s", " k", "v"}}), bad},
        {"tab after a section", config_body({{"s\t", "k", "v"}}), bad},
        {"space after a value", config_body({{"s", "k", "v "}}), bad},
        {"good entry then a bad one", config_body({{"logger", "level", "TRACE"}, {"s", "k", "a\nb"}}), bad},
        // Values the server could not start with.
        {"listener not an address", config_body({{"session", "listener", "not-an-address"}}),
         error_reply("Invalid value for session.listener: not-an-address")},
        {"listener without a port", config_body({{"command", "listener", "127.0.0.1"}}),
         error_reply("Invalid value for command.listener: 127.0.0.1")},
        {"port partly a number", config_body({{"session", "listener", "127.0.0.1:4830x"}}),
         error_reply("Invalid value for session.listener: 127.0.0.1:4830x")},
        {"IPv6 only for HTTP", config_body({{"session", "listener", "[::1]:45102"}}),
         error_reply("Invalid value for session.listener: [::1]:45102")},
        {"unknown level", config_body({{"logger", "level", "LOUD"}}), error_reply("Invalid value for logger.level: LOUD")},
        {"negative count", config_body({{"logger", "max_backup_files", "-1"}}),
         error_reply("Invalid value for logger.max_backup_files: -1")},
        {"allow entry not a network", config_body({{"admission", "allow", "10.0.0.0/8, 10.0.0.300"}}),
         error_reply("Invalid value for admission.allow: 10.0.0.0/8, 10.0.0.300")},
        {"unknown admission mode", config_body({{"admission", "mode", "maybe"}}),
         error_reply("Invalid value for admission.mode: maybe")},
        {"more entries than the store holds", many_new_entries(1000),
         error_reply("Too many configuration entries (at most 1000).")},
    };
    // The snapshot is taken once, so a refusal that changed anything would also fail every later
    // case.
    const std::string file = read_file(server.config_path());
    const std::string listed = config_json();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json(post("/config", c.body)), c.reply);
        EXPECT_EQ(read_file(server.config_path()), file);
        EXPECT_EQ(config_json(), listed);
    }
}

// loopback_config with section.key set to `value`: its own line replaced, or a line added.
std::string config_with(const std::string &section, const std::string &key, const std::string &value)
{
    std::string config = loopback_config("INFO");
    // When the section is missing, header is npos, so line is npos too and a new section is
    // appended.
    const size_t header = config.find("[" + section + "]\n");
    const size_t line = header == std::string::npos ? header : config.find("\n" + key + "=", header);
    // A key= line found only after the next "[" header belongs to another section, so it is
    // treated as missing. When there is no next header, find returns npos and the comparison is
    // false.
    if (line == std::string::npos || line > config.find("\n[", header + 1))
        return config + "\n[" + section + "]\n" + key + "=" + value + "\n";
    // Skips the leading newline and the "=". For "level=INFO", start points at the I, and "INFO"
    // up to the end of the line is replaced.
    const size_t start = line + key.size() + 2;
    return config.replace(start, config.find('\n', start) - start, value);
}

bool exited_with_1(int wait_status)
{
    // Only a normal exit with status 1 counts; a death by signal does not.
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1;
}

// What POST /config refuses, start-up refuses or, where the server can run anyway (how it logs and
// types), goes on over with one WARN naming what it uses instead: one schema decides both.
TEST_F(http_test, refused_values_are_refused_at_start_up_or_named_and_replaced)
{
    const std::string invalid = "[FATAL] Invalid configuration: ";
    // starts marks values the server runs on anyway, logging start_up as a WARN with the fallback
    // it uses. Otherwise start_up is the line printed before the server exits with status 1.
    const struct {
        const char *section, *key, *value;
        bool starts;
        std::string start_up;
    } cases[] = {
        {"logger", "level", "info", true, "[WARN] logger.level 'info' is not one of TRACE, DEBUG, INFO, WARN, ERROR, FATAL, OFF: using INFO"},
        {"logger", "use_console", "yes", true, "logger.use_console 'yes' is not a whole number from 0 to 2147483647: using 0"},
        {"logger", "use_system_log", "-1", true, "[WARN] logger.use_system_log '-1' is not a whole number from 0 to 2147483647: using 1"},
        {"logger", "max_file_size", "0", true, "[WARN] logger.max_file_size '0' is not a whole number from 1 to 1099511627776: using 10485760"},
        {"logger", "max_backup_files", "7x", true, "[WARN] logger.max_backup_files '7x' is not a whole number from 0 to 1000: using 7"},
        {"session", "listener", "[::1]:45102", false, "[ERROR] Failed to parse the session listen address '[::1]:45102'."},
        {"command", "listener", "127.0.0.1:4830x", false, "[ERROR] Failed to parse the command listen address '127.0.0.1:4830x'."},
        {"http", "listener", "localhost:45104", false, "[ERROR] Failed to parse the http listen address 'localhost:45104'."},
        {"input", "backend", "wayland", true, "[WARN] input.backend 'wayland' is not an input backend of this platform: using auto"},
        {"admission", "mode", "maybe", false, invalid + "admission.mode: 'maybe' is not one of ask, open"},
        {"admission", "trust_local", "yes", false, invalid + "admission.trust_local: 'yes' is not one of 1, 0"},
        {"admission", "allow", "10.0.0.0/8, 10.0.0.300", false, invalid + "admission.allow: '10.0.0.300' is neither an address nor a network"},
    };
    // Every schema key that is not free text must have a case. A new checked key added to the
    // schema fails here until it is covered.
    for (const zu_config_key &row : zu_config_schema()) {
        const bool listed = std::any_of(std::begin(cases), std::end(cases), [&](const auto &c) {
            return row.section == std::string(c.section) && row.key == std::string(c.key);
        });
        EXPECT_TRUE(listed || row.kind == zu_config_kind::text) << row.section << "." << row.key << " has no case";
    }
    const std::string file = read_file(server.config_path());
    for (const auto &c : cases) {
        const std::string name = std::string(c.section) + "." + c.key;
        SCOPED_TRACE(name);
        // The same value is refused over HTTP, naming the key and the value, and the file stays as
        // it was.
        EXPECT_EQ(json(post("/config", config_body({{c.section, c.key, c.value}}))),
                  error_reply("Invalid value for " + name + ": " + c.value));
        EXPECT_EQ(read_file(server.config_path()), file);
        // use_console=yes reads as 0: the console stays silent, the log file tells.
        temp_dir logs;
        const std::string log = logs.file("server.log");
        std::string config = config_with(c.section, c.key, c.value);
        // Nine is the length of "[logger]\n". The file= line goes right under that header so the
        // log is written to a temporary file the test can read.
        config.insert(config.find("[logger]\n") + 9, "file=" + log + "\n");
        server_process started(config);
        if (c.starts) {
            // RUNNING in the log means start-up, and every warning it gives, is over.
            ASSERT_TRUE(wait_until([&] { return read_file(log).find("INIT -> RUNNING") != std::string::npos; }))
                << started.proc().output() << read_file(log);
            const std::string said = read_file(log);
            EXPECT_NE(said.find(c.start_up + "\n"), std::string::npos) << said;
            // The first and last positions match, so the key is warned about once, not once per
            // read.
            EXPECT_EQ(said.find("[WARN] " + name + " "), said.rfind("[WARN] " + name + " ")) << said;
            continue;
        }
        // wait_exit blocks until the refused start ends; the message is read from the process
        // output.
        EXPECT_TRUE(exited_with_1(started.proc().wait_exit())) << started.proc().output();
        EXPECT_NE(started.proc().output().find(c.start_up + "\n"), std::string::npos) << started.proc().output();
    }

    // One start names every value it cannot use, each on a line of its own.
    server_process two(config_with("admission", "mode", "maybe") + "[admission]\ntrust_local=yes\n");
    EXPECT_TRUE(exited_with_1(two.proc().wait_exit()));
    EXPECT_NE(two.proc().output().find(cases[9].start_up), std::string::npos) << two.proc().output();
    EXPECT_NE(two.proc().output().find(cases[10].start_up), std::string::npos) << two.proc().output();
}

// GET /config?schema=1 adds to each map what the schema says and lists the keys the file lacks; the
// plain GET /config stays as it was.
TEST_F(http_test, config_schema_adds_defaults_choices_and_missing_keys)
{
    const std::string described = json(get("/config?schema=1"));
    const std::string plain = config_json();
    // The schema view adds stored, kind, default, choices or min and max, and description to each
    // map. A key absent from the file is listed with stored false and its default as the value.
    EXPECT_NE(described.find(R"({"section": "logger", "key": "level", "value": "INFO", "stored": true, "kind": "choice", )"
                             R"("default": "INFO", "choices": ["TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"], )"
                             R"("description": ")"),
              std::string::npos) << described;
    EXPECT_NE(described.find(R"({"section": "logger", "key": "max_backup_files", "value": "5", "stored": false, )"
                             R"("kind": "number", "default": "5", "min": 0, "max": 1000, "description": ")"),
              std::string::npos) << described;
    EXPECT_NE(described.find(R"({"section": "input", "key": "backend", "value": "auto", "stored": false, "kind": "choice", )"
                             R"("default": "auto", "choices": ["auto", )"),
              std::string::npos) << described;
    // The plain listing carries none of the schema fields, and schema=0 gives the same plain
    // listing.
    EXPECT_EQ(plain.find("stored"), std::string::npos) << plain;
    EXPECT_EQ(json(get("/config?schema=0")), plain);
}

TEST_F(http_test, requests_naming_another_host_are_refused)
{
    const std::string port = std::to_string(server.http_port());
    // A Host naming anything but localhost, in any case, or an address literal is refused with
    // 403. Ports are allowed, and a name that merely begins with a loopback address is still
    // refused.
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"evil.example", 403},       {"evil.example:" + port, 403}, {"127.0.0.1.nip.io:" + port, 403},
        {"[evil]:" + port, 403},     {"localhost:" + port, 200},    {"LocalHost", 200},
        {"127.0.0.1:" + port, 200},  {"10.1.2.3", 200},             {"[::1]:" + port, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        http_request status;
        status.host = c.host;
        EXPECT_EQ(http_send(server.http_port(), status).status, c.status);
    }
    const std::string file = read_file(server.config_path());
    http_request change("POST", "/config", config_body({{"logger", "level", "OFF"}}));
    change.host = "rebound.example";
    // The refused POST leaves the file unchanged, and the server logs the path and host with WARN.
    EXPECT_EQ(http_send(server.http_port(), change).status, 403);
    EXPECT_EQ(read_file(server.config_path()), file);
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Refused HTTP request for /config: host 'rebound.example'"));
    // HTTP/1.0 without a Host header names no other host.
    EXPECT_EQ(http_raw(server.http_port(), "GET /status HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(http_test, config_changes_need_the_msgpack_type)
{
    // The media type must match exactly, without regard to case, and may carry parameters.
    // "x-msgpackx" shows that a longer type starting with it is refused.
    const struct {
        const char *type;
        int status;
    } cases[] = {
        {"", 415}, {"text/plain", 415}, {"application/x-www-form-urlencoded", 415}, {"multipart/form-data", 415},
        {"application/x-msgpackx", 415}, {"application/x-msgpack", 200}, {"Application/X-MsgPack; charset=binary", 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const ino_t before = inode(server.config_path());
        http_reply reply = post("/config", "\x90", c.type);
        EXPECT_EQ(reply.status, c.status);
        // Only an accepted request rewrites the file, which shows up as a new inode.
        EXPECT_EQ(inode(server.config_path()) != before, c.status == 200);
    }
}

TEST_F(http_test, large_and_slow_requests_do_not_hold_the_server)
{
    // A declared body over 65536 bytes gets 413 without being sent. A 9000-byte header line gets
    // 400.
    http_reply large = http_raw(server.http_port(),
                                "POST /config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-msgpack\r\n"
                                "Content-Length: 65537\r\n\r\n");
    EXPECT_EQ(large.status, 413);
    http_reply headers = http_raw(server.http_port(), "GET /status HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n");
    EXPECT_EQ(headers.status, 400);

    // A request that never ends is dropped after the timeout; others are served meanwhile.
    std::thread slow([&] { EXPECT_EQ(http_raw(server.http_port(), "GET /status HTTP/1.1\r\nHo", "127.0.0.1", 30s).status, 0); });
    // Runs while the slow connection is still open, so a server blocked on it would fail here.
    EXPECT_EQ(get("/status").status, 200);
    slow.join();
}

// A client that sends a byte of its request every second never meets the per-read timeout; the
// request must still arrive whole within 10 s or the connection is closed.
TEST_F(http_test, a_request_dribbled_byte_by_byte_is_cut_off)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.http_port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Without its closing blank line the request never ends. At 90 bytes and about one byte per
    // second, sending it all would take about 90 s.
    const std::string request = "GET /status HTTP/1.1\r\nX-Slow: " + std::string(60, 'a');
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (char c : request) {
        // MSG_NOSIGNAL stops a send on a closed socket from raising SIGPIPE and ending the test.
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1)
            break;
        pollfd p{fd, POLLIN, 0};
        char byte;
        // The one-second poll paces the bytes. A readable socket whose recv gives 0 or an error
        // means the server has closed it.
        if (poll(&p, 1, 1000) == 1 && recv(fd, &byte, 1, 0) <= 0) {
            closed = true;
            break;
        }
    }
    close(fd);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(closed) << "still open after " << seconds << " s";
    // Well below the roughly 90 s the whole request would take, so the cut-off came from the
    // whole-request limit.
    EXPECT_LT(seconds, 25);
    EXPECT_TRUE(server.proc().wait_for_output("[WARN] Closing an HTTP connection: no whole request within 10 s"));
}

TEST(http_listener, ipv6_and_the_warning_off_loopback)
{
    std::string v6 = loopback_config("INFO");
    v6.replace(v6.find("127.0.0.1:{http}"), 16, "[::1]:{http}");
    server_process server(v6);
    ASSERT_TRUE(server.proc().wait_for_output("Server state changed: INIT -> RUNNING")) << server.proc().output();
    http_reply reply = http_send(server.http_port(), http_request(), "::1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(msgpack_json(reply.body).find("\"http\": \"[::1]:" + std::to_string(server.http_port()) + "\""),
              std::string::npos);
    // ::1 is a loopback address, so no warning is logged.
    EXPECT_EQ(server.proc().output().find("not on a loopback address"), std::string::npos);

    std::string any = loopback_config("INFO");
    // The same replacement binds every IPv4 address, which must produce the WARN naming the bound
    // address.
    any.replace(any.find("127.0.0.1:{http}"), 16, "0.0.0.0:{http}");
    server_process exposed(any);
    EXPECT_TRUE(exposed.proc().wait_for_output(
        "[WARN] HTTP server on 0.0.0.0:" + std::to_string(exposed.http_port()) + " is not on a loopback address"))
        << exposed.proc().output();
}

}  // namespace
