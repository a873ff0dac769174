// The built server from the outside: configuration lookup, logger set-up, listener addresses,
// exit statuses and what SIGINT and SIGTERM leave in the output.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "nv_process.h"

namespace {

namespace fs = std::filesystem;
using namespace nv_test;

int exit_status(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// Starts the server on `config`, waits until it can take SIGINT, stops it with `sig`.
struct stopped_run {
    std::string output;
    int status;
};

stopped_run run_and_stop(const std::string &config, int sig)
{
    server_process server(config);
    EXPECT_TRUE(wait_until([&] { return server.proc().catches(SIGINT); })) << server.proc().output();
    server.proc().signal(sig);
    int status = server.proc().wait_exit();
    return {server.proc().output(), status};
}

TEST(server_start, fails_with_status_1_when_the_configuration_is_missing)
{
    temp_dir dir;
    const std::string copy = dir.file("server");
    fs::copy_file(NV_SERVER_BIN, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const std::string fatal = "[FATAL] Failed to resolve the path for the configuration file.\n";
    for (const auto &argv : {std::vector<std::string>{copy}, std::vector<std::string>{copy, dir.file("nope.conf")}}) {
        // An app folder without a configuration, and no installed default beside the copy.
        child_process p(argv, {{"NV_APP_DIR", dir.file("app")}});
        EXPECT_EQ(exit_status(p.wait_exit()), 1);
        EXPECT_NE(p.output().find(fatal), std::string::npos) << p.output();
    }
}

// An installed server (bin/ beside share/norvane/) started without an argument, as the user service
// starts it: the first start writes the user's configuration from the installed default, logging into
// the app folder; a later start reads the user's file as the user left it.
TEST(server_start, without_an_argument_reads_the_app_folder_configuration_written_from_the_installed_default)
{
    temp_dir dir;
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("share/norvane"));
    const std::string server = dir.file("bin/norvane-server");
    fs::copy_file(NV_SERVER_BIN, server);
    const std::string listeners = "[session]\nlistener=127.0.0.1:" + std::to_string(free_port(SOCK_STREAM)) +
                                  "\n\n[command]\nlistener=127.0.0.1:" + std::to_string(free_port(SOCK_DGRAM)) +
                                  "\n\n[http]\nlistener=127.0.0.1:" + std::to_string(free_port(SOCK_STREAM)) + "\n";
    write_file(dir.file("share/norvane/server.conf"),
               "[logger]\nlevel=INFO\nuse_console=1\nuse_system_log=0\n\n" + listeners);
    const std::string app = dir.file("app");
    const std::map<std::string, std::string> env = {
        {"HOME", dir.path()}, {"NV_APP_DIR", app}, {"NV_DISCOVERY_PORT", std::to_string(free_port(SOCK_DGRAM))}};
    const std::string written =
        "[logger]\nlevel=INFO\nuse_console=1\nuse_system_log=0\nfile=" + app + "/server.log\n\n" + listeners;
    const std::string edited = "[logger]\nlevel=DEBUG\nuse_console=1\nuse_system_log=0\n\n" + listeners;

    struct start {
        const char *name;
        std::string expected_file;  // the app folder's configuration once the server runs
        std::string expected_line;  // a line only that configuration makes it write
    };
    for (const start &s : {start{"first start", written, "Wrote the configuration " + app + "/server.conf"},
                           start{"after the user's edit", edited, "[DEBUG] Starting server..."}}) {
        SCOPED_TRACE(s.name);
        child_process p({server}, env);
        EXPECT_TRUE(p.wait_for_output(s.expected_line)) << p.output();
        EXPECT_TRUE(p.wait_for_output("Server starting with config file: " + app + "/server.conf")) << p.output();
        EXPECT_TRUE(wait_until([&] { return p.catches(SIGTERM); })) << p.output();
        p.signal(SIGTERM);
        EXPECT_EQ(exit_status(p.wait_exit()), 0) << p.output();
        EXPECT_EQ(read_file(app + "/server.conf"), s.expected_file);
        write_file(app + "/server.conf", edited);
    }
    EXPECT_NE(read_file(app + "/server.log").find("Server starting with config file"), std::string::npos);
}

TEST(server_start, configuration_errors_end_with_status_1)
{
    struct error_case {
        const char *name;
        std::string config;
        std::string message;
    };
    const std::string listeners = "[command]\nlistener=127.0.0.1:{command}\n[http]\nlistener=127.0.0.1:{http}\n";
    const error_case cases[] = {
        {"empty log file", "[logger]\nfile=\n[session]\nlistener=127.0.0.1:{session}\n" + listeners,
         "Failed to initialize logger\n"},
        {"ipv6 session", "[session]\nlistener=[::1]:{session}\n" + listeners,
         "[ERROR] Failed to parse the session listen address '[::1]:"},
        {"missing session", listeners, "[FATAL] Failed to resolve the session listen address.\n"},
        {"empty command", "[session]\nlistener=127.0.0.1:{session}\n[command]\nlistener=\n",
         "[FATAL] Failed to resolve the command listen address.\n"},
        {"bad http", "[session]\nlistener=127.0.0.1:1\n[command]\nlistener=127.0.0.1:2\n[http]\nlistener=nohost:x\n",
         "[ERROR] Failed to parse the http listen address 'nohost:x'.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server_process server(c.config);
        EXPECT_EQ(exit_status(server.proc().wait_exit()), 1);
        EXPECT_NE(server.proc().output().find(c.message), std::string::npos) << server.proc().output();
    }
}

TEST(server_stop, sigint_at_debug_and_info)
{
    auto debug = run_and_stop(loopback_config("DEBUG"), SIGINT);
    EXPECT_EQ(exit_status(debug.status), 0);
    const std::string tail = debug.output.substr(debug.output.find("Stopping..."));
    EXPECT_NE(debug.output.find("] [INFO] Server starting with config file: "), std::string::npos);
    EXPECT_NE(debug.output.find("] [DEBUG] Starting server...\n"), std::string::npos);
    EXPECT_NE(debug.output.find("] [INFO] Server state changed: INIT -> RUNNING\n"), std::string::npos);
    const std::vector<std::string> expected = {"Stopping...\n", "] [INFO] Server state changed: RUNNING -> STOPPING\n",
                                               "] [DEBUG] Stopped\n", "] [INFO] Server state changed: STOPPING -> STOPPED\n"};
    size_t at = 0;
    for (const auto &line : expected) {
        at = tail.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << tail;
    }

    auto info = run_and_stop(loopback_config("INFO"), SIGINT);
    EXPECT_EQ(exit_status(info.status), 0);
    EXPECT_EQ(info.output.find("Stopping..."), std::string::npos);
    EXPECT_EQ(info.output.find("Stopped\n"), std::string::npos);
    EXPECT_NE(info.output.find("Server state changed: STOPPING -> STOPPED\n"), std::string::npos);
}

// The desktop application stops the server with SIGTERM: it stops in order, as for SIGINT.
TEST(server_stop, sigterm_stops_in_order_and_off_is_silent)
{
    auto term = run_and_stop(loopback_config("INFO"), SIGTERM);
    EXPECT_EQ(exit_status(term.status), 0);
    EXPECT_NE(term.output.find("Server state changed: RUNNING -> STOPPING\n"), std::string::npos);
    EXPECT_NE(term.output.find("Server state changed: STOPPING -> STOPPED\n"), std::string::npos);

    auto off = run_and_stop(loopback_config("OFF"), SIGINT);
    EXPECT_EQ(exit_status(off.status), 0);
    EXPECT_EQ(off.output, "");

    // A number is read as a number: "yes" is 0, console off (the WARN that says so goes to the log file).
    std::string quiet = loopback_config("INFO");
    quiet.replace(quiet.find("use_console=1"), 13, "use_console=yes");
    auto yes = run_and_stop(quiet, SIGTERM);
    EXPECT_EQ(exit_status(yes.status), 0);
    EXPECT_EQ(yes.output, "");
}

// A listener the server could only bind to a port nobody asked for is a start-up error.
TEST(server_start, listener_without_a_whole_port_is_refused)
{
    for (const char *listener : {"127.0.0.1", "127.0.0.1:4830x", "127.0.0.1:0", "not-an-address:45102"}) {
        std::string config = loopback_config("INFO");
        config.replace(config.find("127.0.0.1:{session}"), 19, listener);
        server_process server(config);
        EXPECT_EQ(exit_status(server.proc().wait_exit()), 1) << listener;
        EXPECT_NE(server.proc().output().find("Failed to parse the session listen address '" + std::string(listener) + "'."),
                  std::string::npos) << server.proc().output();
    }
}

TEST(server_start, ipv6_http_listener_and_log_file_in_new_folders)
{
    temp_dir logs;
    const std::string log = logs.file("a/b/server.log");
    std::string config = loopback_config("INFO");
    config.replace(config.find("[http]\nlistener=127.0.0.1:{http}"), 32, "[http]\nlistener=[::1]:{http}");
    config.insert(config.find("use_console"), "file=" + log + "\n");
    auto run = run_and_stop(config, SIGINT);
    EXPECT_EQ(exit_status(run.status), 0) << run.output;
    EXPECT_NE(read_file(log).find("Server state changed: STOPPING -> STOPPED"), std::string::npos);
}

}  // namespace
