// Power requests end to end: scripts of the user and beside the server first, the system command
// as fallback. The system commands are fakes first in PATH that only record how they were called.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nv_process.h"
#include "nv_session.h"

namespace {

namespace fs = std::filesystem;
using namespace nv_test;

void write_script(const std::string &path, const std::string &body)
{
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

class power_test : public ::testing::Test {
protected:
    temp_dir root;
    std::string calls = root.file("calls.txt");
    std::string app = root.file("app");
    std::string binary = root.file("install/bin/server");

    power_test()
    {
        fs::create_directories(fs::path(binary).parent_path());
        fs::copy_file(NV_SERVER_BIN, binary);
        fs::permissions(binary, fs::perms::owner_all);
        for (const char *command : {"shutdown", "systemctl"})
            write_script(root.file("fakebin/") + command, "echo \"$(basename \"$0\") $*\" >> " + calls + "\nexit 1");
    }

    std::string shipped(const char *name) const { return root.file("install/Resources/scripts/") + name + ".sh"; }
    std::string user(const char *name) const { return app + "/scripts/" + name + ".sh"; }

    // The server copy with the fakes first in PATH and the test's app folder.
    std::unique_ptr<server_process> start() const
    {
        std::string path = root.file("fakebin") + ":" + getenv("PATH");
        std::map<std::string, std::string> env{{"PATH", path}, {"NV_APP_DIR", app}};
        return std::make_unique<server_process>(loopback_config("TRACE"), env, binary);
    }

    // Authorizes a phone, sends CONTROL with this parameter section and returns the reply, once
    // the server has written every one of `lines`.
    std::optional<frame> control(const std::string &params, const std::vector<std::string> &lines)
    {
        auto started = start();
        server_process &server = *started;
        session_client phone(server.session_port());
        EXPECT_TRUE(phone.authorize());
        phone.send(9, 2, params, phone.uid());
        auto reply = phone.receive(params.empty() ? 300ms : 5s);
        for (const auto &line : lines)
            EXPECT_TRUE(server.proc().wait_for_output(line)) << line << " in\n" << server.proc().output();
        return reply;
    }

    static std::string op(int value) { return std::string("\x92") + static_cast<char>(value) + '\0'; }
};

TEST_F(power_test, user_script_that_succeeds_replaces_the_command)
{
    write_script(user("poweroff"), "echo user-poweroff >> " + calls);
    auto reply = control(op(1), {"[INFO] Power off requested by phone 127.0.0.1 at 127.0.0.1 (client "});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, 9u);
    EXPECT_EQ(reply->kind, 2u);
    EXPECT_EQ(reply->index, 2u);
    EXPECT_EQ(reply->params, "");
    EXPECT_EQ(read_file(calls), "user-poweroff\n");
}

TEST_F(power_test, shipped_script_then_command_when_it_fails_or_is_missing)
{
    write_script(shipped("sleep"), "echo shipped-sleep >> " + calls + "\nexit 3");
    ASSERT_TRUE(control(op(3), {"[INFO] Sleep requested by phone 127.0.0.1 at 127.0.0.1 (client ",
                                "[WARN] Sleep command returned code 256"}));
    EXPECT_EQ(read_file(calls), "shipped-sleep\nsystemctl suspend\n");

    fs::remove(calls);
    ASSERT_TRUE(control(op(2), {"[INFO] Restart requested by phone 127.0.0.1 at 127.0.0.1 (client ",
                                "[WARN] Restart command returned code 256"}));
    EXPECT_EQ(read_file(calls), "shutdown -r now\n");
}

TEST_F(power_test, unknown_operations_and_missing_parameters)
{
    for (int value : {0, 4}) {
        auto reply = control(op(value), {"[WARN] Unknown CONTROL op: " + std::to_string(value)});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->params, "");
    }
    EXPECT_FALSE(control("", {"[WARN] CONTROL event missing parameters"}));
    EXPECT_FALSE(fs::exists(calls));
}

// The stop waits for an action under way: the script ends only once the stop has begun, and the
// system command that follows its failure still runs before the server exits.
TEST_F(power_test, action_under_way_at_the_stop_finishes_before_the_exit)
{
    std::string go = root.file("go");
    write_script(user("sleep"), "while [ ! -e '" + go + "' ]; do sleep 0.05; done\nexit 1");
    auto server = start();
    session_client phone(server->session_port());
    ASSERT_TRUE(phone.authorize());
    phone.send(9, 2, op(3), phone.uid());
    ASSERT_TRUE(server->proc().wait_for_output("[INFO] Sleep requested by phone 127.0.0.1 at 127.0.0.1 (client " +
                                               std::to_string(phone.uid()) + ")"));
    ASSERT_TRUE(server->proc().catches(SIGTERM));
    server->proc().signal(SIGTERM);
    ASSERT_TRUE(server->proc().wait_for_output("[DEBUG] Stopping..."));
    write_file(go, "");
    EXPECT_NE(server->proc().wait_exit(), -1) << server->proc().output();
    EXPECT_EQ(read_file(calls), "systemctl suspend\n");
    EXPECT_NE(server->proc().output().find("[WARN] Sleep command returned code 256"), std::string::npos);
}

}  // namespace
