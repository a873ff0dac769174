// norvane-remote end to end: each subcommand run as a program against the built server, with what the
// X server saw, what the HTTP interface reports, and the tool's messages and exit statuses.
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nv_process.h"
#include "nv_session.h"
#include "x11_observer.h"
#include "x11_text_field.h"

namespace {

namespace fs = std::filesystem;
using namespace nv_test;

// The tool as built, found under the build directory that NV_BINARY_DIR names; every run in this
// file goes through remote() with this path as the program.
const std::string k_remote = NV_BINARY_DIR "/tools/remote/norvane-remote";

// Result of one tool run, filled by remote(): the exit status the tool gave, or -1 when it did not
// exit normally, for example when a signal ended it.
struct outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs norvane-remote with the arguments; `input` becomes its standard input.
outcome remote(const std::vector<std::string> &args, const std::string &input = "")
{
    // Each call gets a folder of its own for the input file, so runs never share or overwrite each
    // other's standard input.
    temp_dir dir;
    write_file(dir.file("stdin"), input);
    // The shell only redirects standard input from the file and then execs the tool, so the status
    // and output checked are the tool's own; "sh" fills $0, so "$@" starts at the tool. For args
    // {"click"} the argv is /bin/sh -c 'exec "$@" < DIR/stdin' sh TOOL click. With the default
    // empty input the tool reads end of input at once.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" < " + dir.file("stdin"), "sh", k_remote};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process tool(argv);
    // Thirty seconds bound every run, including the interactive one that reads all of its input.
    const int status = tool.wait_exit(30s);
    // WEXITSTATUS gives 0 to 255 only after a normal exit; any other way of ending maps to -1,
    // which no case here expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tool.output()};
}

// An X server of this program's own: the pointer, the keyboard focus and the clipboard are global on a
// display, and other test programs inject into the shared one at the same time.
class private_display : public ::testing::Environment {
public:
    // Starts Xvfb with a 1280x800 screen of depth 24 and no TCP listener; -displayfd 1 makes Xvfb
    // pick a free display itself and write its number to standard output, which the child process
    // captures.
    void SetUp() override
    {
        xvfb_ = std::make_unique<child_process>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        std::string number;
        // Polls until a line made only of digits appears; the lambda stores it in `number` as it
        // tests. If Xvfb never writes one, the assertion fails and prints everything Xvfb said.
        ASSERT_TRUE(wait_until([&] { return !(number = display_number(xvfb_->output())).empty(); }))
            << xvfb_->output();
        // Overwrites DISPLAY for this process, so the X helpers of the tests that run after this
        // point talk to the private display rather than the shared one.
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    // Dropping the child process ends the X server's life with the last test of this program.
    void TearDown() override { xvfb_.reset(); }

private:
    // The line of digits that -displayfd writes among Xvfb's messages.
    static std::string display_number(const std::string &output)
    {
        // Only lines closed by a newline are looked at, so a number still being written is not
        // taken half done: for "Xvfb warning\n12\n" the loop returns "12", for "1" with no newline
        // yet it returns "".
        for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = output.substr(at, end - at);
            // Non-empty and nothing but digits: Xvfb's other messages contain letters, so they
            // never match.
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return line;
        }
        // An empty answer means the number has not arrived yet, and the wait in SetUp keeps
        // polling.
        return "";
    }

    std::unique_ptr<child_process> xvfb_;
};

// GoogleTest owns the registered environment and calls its SetUp before the first test and its
// TearDown after the last; the pointer is kept only so the registration runs during static
// initialization.
const auto *const k_display = ::testing::AddGlobalTestEnvironment(new private_display);

// Starts a server of its own for each test, with the given environment and configuration;
// session() and http() point the tool at that server's ports.
class remote_test : public ::testing::Test {
protected:
    // Subclasses pass an environment or a configuration of their own; the default is the loopback
    // configuration at DEBUG.
    explicit remote_test(const std::map<std::string, std::string> &env = {},
                         const std::string &config = loopback_config("DEBUG"))
        : server(config, env)
    {
        // The HTTP line is awaited so that the first http() command of a test does not reach the
        // port before the server listens there.
        EXPECT_TRUE(server.proc().wait_for_output("HTTP server listening on")) << server.proc().output();
    }

    // The port option goes in front of the command, as the tool reads its options first: {"click",
    // "right"} becomes {"--port", PORT, "click", "right"}.
    outcome session(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--port", std::to_string(server.session_port())});
        return remote(args);
    }
    // Same as session() with the HTTP port, for the commands that talk to the HTTP interface.
    outcome http(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--http-port", std::to_string(server.http_port())});
        return remote(args);
    }
    // The host:port form in which the tool and the HTTP status name the session listener, used to
    // build expected messages.
    std::string address() const { return "127.0.0.1:" + std::to_string(server.session_port()); }

    server_process server;
};

// Turns recorded presses into text for failure messages: (XI_RawKeyPress, 37) then
// (XI_RawButtonPress, 1) gives " key 37 button 1". Any type other than a key press is written as a
// button.
std::string describe(const std::vector<std::pair<int, int>> &presses)
{
    std::string out;
    for (const auto &[type, detail] : presses)
        out += (type == XI_RawKeyPress ? " key " : " button ") + std::to_string(detail);
    return out;
}

// Polls because the injected motion may still be on its way after the tool has exited.
bool pointer_reaches(x11_point where)
{
    return wait_until([&] { return x11_pointer_position() == where; });
}

TEST_F(remote_test, move_lands_on_the_pixel_whatever_the_route_and_spread)
{
    struct move_case {
        std::vector<std::string> args;
        int dx, dy;
    };
    // Fractions a finger leaves at the end of a gesture are dropped with it.
    const move_case cases[] = {
        {{"move", "40", "-30"}, 40, -30},
        {{"move", "12.5", "-7.75", "--duration", "120"}, 12, -7},
        {{"move", "333", "1", "-d", "200"}, 333, 1},
        {{"--udp", "move", "-5", "5"}, -5, 5},
    };
    // Each case measures from wherever the previous case left the pointer, so only the relative
    // move is checked.
    for (const move_case &c : cases) {
        const x11_point start = x11_pointer_position();
        // For "12.5 -7.75" the expected move is 12, -7: each fraction is cut toward zero, not
        // rounded.
        const outcome run = session(c.args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(pointer_reaches({start.x + c.dx, start.y + c.dy}))
            << c.args[0] << " " << c.args[1] << ": pointer at " << x11_pointer_position().x << ","
            << x11_pointer_position().y << " from " << start.x << "," << start.y;
    }
    // The older protocol smooths and accelerates: the pointer goes the same way, by some pixels.
    const x11_point start = x11_pointer_position();
    // Only the direction is checked for this protocol: the pointer must go left, and with a DY of
    // 0 it must not move vertically.
    EXPECT_EQ(session({"--protocol", "2", "move", "-30", "0", "--duration", "100"}).status, 0);
    EXPECT_TRUE(wait_until([&] { return x11_pointer_position().x < start.x; }));
    EXPECT_EQ(x11_pointer_position().y, start.y);
}

TEST_F(remote_test, buttons_wheel_and_keys_reach_the_x_server)
{
    struct event_case {
        std::vector<std::string> args;
        std::vector<std::pair<int, int>> presses;  // (raw event type, button or keycode) in order
    };
    // Keycodes depend on the display's keymap, so they are looked up there rather than written as
    // numbers.
    const int control = x11_keycode_of(XK_Control_L), shift = x11_keycode_of(XK_Shift_L);
    // Modifiers go down in the order Shift, Control, Alt, Meta, whatever order they were written in.
    const event_case cases[] = {
        {{"click", "right"}, {{XI_RawButtonPress, 3}}},
        {{"double"}, {{XI_RawButtonPress, 1}, {XI_RawButtonPress, 1}}},
        {{"scroll", "down", "2"}, {{XI_RawButtonPress, 5}, {XI_RawButtonPress, 5}}},
        {{"--udp", "scroll", "left"}, {{XI_RawButtonPress, 6}}},
        {{"key", "ctrl+shift+t"},
         {{XI_RawKeyPress, shift}, {XI_RawKeyPress, control}, {XI_RawKeyPress, x11_keycode_of(XK_t)}}},
        {{"key", "f5", "escape"}, {{XI_RawKeyPress, x11_keycode_of(XK_F5)}, {XI_RawKeyPress, x11_keycode_of(XK_Escape)}}},
    };
    // A new recorder for each case, so a case sees only the events its own run caused.
    for (const event_case &c : cases) {
        x11_raw_recorder recorder;
        const outcome run = session(c.args);
        ASSERT_EQ(run.status, 0) << run.output;
        // Keeps only press events, dropping releases and every other raw event, so each case lists
        // just what went down and in which order.
        auto presses = [&](const std::vector<raw_event> &events) {
            std::vector<std::pair<int, int>> seen;
            for (const raw_event &e : events)
                if (e.type == XI_RawButtonPress || e.type == XI_RawKeyPress)
                    seen.emplace_back(e.type, e.detail);
            return seen;
        };
        // The whole sequence must equal the expected one; a press too many or out of order fails
        // the case as surely as a missing one.
        EXPECT_TRUE(recorder.wait_for([&](const std::vector<raw_event> &e) { return presses(e) == c.presses; }))
            << c.args.back() << ": " << describe(presses(recorder.events()));
    }
}

TEST_F(remote_test, text_is_typed_into_the_focused_field_and_fetched_back)
{
    {
        // The field lives only in this block, so it is gone before the entry window of the fetch
        // opens and takes the focus.
        x11_text_field field;
        // The tool joins the TEXT arguments with single spaces, which gives "Grüße, мир!" in the
        // field.
        EXPECT_EQ(session({"type", "Grüße,", "мир!"}).status, 0);
        // Named keys add the rest: "space" a blank, shift+a an "A", "?" itself and "return" the
        // newline the field shows at its end.
        EXPECT_EQ(session({"key", "space", "shift+a", "?", "return"}).status, 0);
        EXPECT_TRUE(field.wait_for("Grüße, мир! A?\n")) << field.text();
    }
    child_process entry({"/usr/bin/zenity", "--entry", "--title=nv-remote-get", "--entry-text=hello there"});
    // xdotool waits for the entry window to exist and then for it to hold the focus; the fetch
    // below reads whatever field is focused.
    ASSERT_EQ(x11_shell("xdotool search --sync --name '^nv-remote-get$' windowfocus --sync"), 0);
    // The fetch allows 10000 ms for an answer, and the fetched text is printed on its own followed
    // by a newline.
    const outcome got = session({"--timeout", "10000", "get"});
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(got.output, "hello there\n");
}

TEST_F(remote_test, interactive_mode_runs_every_line_on_one_session)
{
    x11_text_field field;
    const x11_point start = x11_pointer_position();
    const outcome run = remote({"--port", std::to_string(server.session_port()), "interactive"},
                               "# a comment\nmove 3 -2\n\nfly away\ntype two  spaces\nwait 10\nheartbeat\nquit\ntype late\n");
    // The unknown line sets the exit status to 1, yet the lines after it still run, as the
    // heartbeat, pointer and field checks show.
    EXPECT_EQ(run.status, 1) << run.output;  // the unknown line
    EXPECT_NE(run.output.find("norvane-remote: line 4: unknown action 'fly'"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("heartbeat answered in "), std::string::npos) << run.output;
    EXPECT_TRUE(pointer_reaches({start.x + 3, start.y - 2}));
    EXPECT_TRUE(field.wait_for("two  spaces")) << field.text();
    const std::string log = server.proc().output();
    // find equal to rfind means the phrase appears at most once in the server's log: every line of
    // the input used the same authorized session.
    EXPECT_EQ(log.find("authorized with protocol version"), log.rfind("authorized with protocol version")) << log;
}

TEST_F(remote_test, power_needs_its_confirmation_and_then_runs_the_command)
{
    temp_dir root;
    const std::string calls = root.file("calls.txt");
    fs::create_directories(root.file("fakebin"));
    for (const char *command : {"shutdown", "systemctl"}) {
        // These fakes end with the status of echo, so the server sees the command succeed and runs
        // nothing after it.
        write_file(root.file("fakebin/") + command, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> " + calls + "\n");
        fs::permissions(root.file("fakebin/") + command, fs::perms::owner_all);
    }
    // A server of its own whose power commands are these fakes.
    server_process fake(loopback_config("DEBUG"),
                        {{"PATH", root.file("fakebin") + ":" + getenv("PATH")}, {"NV_APP_DIR", root.file("app")}});
    // This server was started outside the fixture, so the readiness wait of the fixture's
    // constructor is repeated here.
    ASSERT_TRUE(fake.proc().wait_for_output("HTTP server listening on")) << fake.proc().output();
    const std::string port = std::to_string(fake.session_port());

    // Without --confirm the tool stops with status 2 before anything is sent, and the missing
    // calls file proves no command ran.
    const outcome unconfirmed = remote({"--port", port, "power", "sleep"});
    EXPECT_EQ(unconfirmed.status, 2);
    EXPECT_NE(unconfirmed.output.find("add --confirm"), std::string::npos) << unconfirmed.output;
    EXPECT_FALSE(fs::exists(calls));

    const outcome confirmed = remote({"--port", port, "power", "sleep", "--confirm"});
    EXPECT_EQ(confirmed.status, 0) << confirmed.output;
    EXPECT_EQ(read_file(calls), "systemctl suspend\n");
}

class remote_discovery_test : public remote_test {
protected:
    // This program holds the lock of the fixed discovery port.
    remote_discovery_test() : remote_test({{"NV_DISCOVERY_PORT", "45101"}}) {}
};

TEST_F(remote_discovery_test, discover_lists_the_server_with_its_session_port)
{
    // --to without a port; the single answer line gives the address, a tab, and the session port
    // the server reported.
    const outcome found = remote({"discover", "--to", "127.0.0.1", "--wait", "500"});
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_EQ(found.output, "127.0.0.1\tsession port " + std::to_string(server.session_port()) + "\n");

    // A UDP port found free by free_port, where no server answers: the tool waits the 200 ms of
    // --wait and exits with 1.
    const outcome nobody = remote({"discover", "--to", "127.0.0.1:" + std::to_string(free_port(SOCK_DGRAM)), "--wait", "200"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.output.find("no server answered within 200 ms"), std::string::npos) << nobody.output;
}

TEST_F(remote_test, status_and_config_through_the_http_interface)
{
    // The phone authorizes first so that the status lists exactly one client.
    session_client phone(server.session_port());
    ASSERT_TRUE(phone.authorize());
    const outcome status = http({"status"});
    EXPECT_EQ(status.status, 0) << status.output;
    for (const std::string &line : std::vector<std::string>{"state:    RUNNING\n", "session:  " + address() + "\n",
                                                            "clients:  1\n", "  uid " + std::to_string(phone.uid()) + " from 127.0.0.1, connected "})
        EXPECT_NE(status.output.find(line), std::string::npos) << status.output;
    const outcome json = http({"status", "--json"});
    // rfind with a start of 0 returns 0 only when the output begins with the given text: the check
    // is a prefix match.
    EXPECT_EQ(json.output.rfind("{\"server_status\":\"RUNNING\",\"discovery\":true,\"admission_mode\":\"ask\",\"input_paused\":false,\"input_backend\":\"x11\",\"input_active\":true,\"listeners\":{\"session\":\"" + address() + "\"", 0), 0u)
        << json.output;

    // One set command can write several entries; the entry of a section not otherwise used is kept
    // too.
    EXPECT_EQ(http({"config", "set", "logger.level=WARN", "extra.note=kept"}).status, 0);
    EXPECT_EQ(http({"config", "get", "logger.level"}).output, "WARN\n");
    EXPECT_NE(http({"config", "get"}).output.find("\nextra.note=kept\n"), std::string::npos);
    // The new level is also written to the server's configuration file.
    EXPECT_NE(read_file(server.config_path()).find("level=WARN"), std::string::npos);

    // A value holding '#' is refused by the server, and the tool passes the server's message on
    // with status 1.
    const outcome refused = http({"config", "set", "logger.level=a#b"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("the server refused: Failed to parse request data."), std::string::npos)
        << refused.output;
    const outcome missing = http({"config", "get", "logger.colour"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("the configuration has no entry logger.colour"), std::string::npos);
}

class remote_admission_test : public remote_test {
protected:
    // The test's phone is on loopback: it waits for an answer only when local phones are not trusted.
    remote_admission_test() : remote_test({}, loopback_config("DEBUG") + "\n[admission]\nmode=ask\ntrust_local=0\n") {}
};

TEST_F(remote_admission_test, phones_are_listed_allowed_and_their_input_paused)
{
    session_client phone(server.session_port());
    ASSERT_TRUE(phone.authorize());
    // The request is listed only after the server has logged the question, so the pending list is
    // not read too early.
    ASSERT_TRUE(server.proc().wait_for_output("asks to control this computer")) << server.proc().output();
    const outcome pending = http({"phones", "--json"});
    EXPECT_EQ(pending.status, 0) << pending.output;
    EXPECT_EQ(pending.output.rfind(R"({"pending":[{"identity":"127.0.0.1","address":"127.0.0.1","uid":)" + std::to_string(phone.uid()) + R"(,"since":)", 0), 0u)
        << pending.output;
    const outcome status = http({"status"});
    for (const std::string line : {"phones:   admission ask, input active\n", ", identity 127.0.0.1, admission pending\n"})
        EXPECT_NE(status.output.find(line), std::string::npos) << status.output;

    const outcome allowed = http({"phones", "allow", "127.0.0.1"});
    EXPECT_EQ(allowed.status, 0) << allowed.output;
    const outcome table = http({"phones"});
    // Once allowed, the identity shows as trusted with "-" in the UID column.
    EXPECT_EQ(table.output.rfind("STATE    IDENTITY   ADDRESS    UID  SINCE\ntrusted  127.0.0.1  127.0.0.1  -    ", 0), 0u)
        << table.output;
    const outcome unknown = http({"phones", "allow", "nobody"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.output.find("norvane-remote: the server refused: Unknown phone: nobody"), std::string::npos)
        << unknown.output;

    // pause runs before resume, so each status read shows the flag the command just before it set.
    for (const auto &[command, paused] : {std::pair{"pause", "true"}, {"resume", "false"}}) {
        EXPECT_EQ(http({command}).status, 0);
        const outcome json = http({"status", "--json"});
        EXPECT_NE(json.output.find(std::string("\"input_paused\":") + paused + ","), std::string::npos) << json.output;
    }
}

TEST_F(remote_test, failures_name_their_cause)
{
    // A listener that never accepts: the kernel completes the connection, nobody answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free loopback port; getsockname below reads the one chosen.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&addr), len), 0);
    // With a backlog and no accept, the kernel completes the tool's connection, but no AUTHORIZE
    // answer ever comes, which gives the timeout case.
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const std::string silent_port = std::to_string(ntohs(addr.sin_port));
    const std::string dead_port = std::to_string(free_port(SOCK_STREAM));

    struct failure {
        std::vector<std::string> args;
        std::string message;
    };
    const failure cases[] = {
        {{"--port", dead_port, "click"}, "cannot connect to 127.0.0.1:" + dead_port + ": connection refused"},
        {{"--port", std::to_string(server.session_port()), "--client-type", "3", "click"},
         "authorization refused by " + address() + ": Invalid client type"},
        {{"--port", silent_port, "--timeout", "300", "heartbeat"},
         "127.0.0.1:" + silent_port + ": no answer to AUTHORIZE within 300 ms"},
        {{"--http-port", dead_port, "status"}, "cannot connect to 127.0.0.1:" + dead_port + ": connection refused"},
    };
    for (const failure &c : cases) {
        const outcome run = remote(c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("norvane-remote: " + c.message), std::string::npos) << run.output;
    }
    // The refused client type also reaches the server's log as an error.
    EXPECT_TRUE(server.proc().wait_for_output("[ERROR] Authorization failed: Invalid client type"));
    // Closed only after all cases, so the silent listener stays up for its whole case.
    close(silent);
}

TEST(remote_arguments, errors_are_reported_before_anything_is_sent)
{
    // Session commands get a port nobody listens on: a tool that tried to connect would say so and
    // exit with 1.
    const std::string port = std::to_string(free_port(SOCK_STREAM));
    // Adds --port to session commands only: {"fly"} becomes {"--port", PORT, "fly"}, while an
    // empty list or any list that contains status, config, discover, phones or pause stays as it
    // is.
    auto with_port = [&](const std::vector<std::string> &args) {
        for (const char *other : {"status", "config", "discover", "phones", "pause"})
            if (args.empty() || std::find(args.begin(), args.end(), other) != args.end())
                return args;
        std::vector<std::string> out = {"--port", port};
        out.insert(out.end(), args.begin(), args.end());
        return out;
    };
    struct usage_case {
        std::vector<std::string> args;
        std::string message;
    };
    const usage_case cases[] = {
        {{}, "no command given"},
        {{"fly"}, "unknown command 'fly'"},
        {{"move", "10"}, "usage: move DX DY [--duration MS]"},
        {{"move", "ten", "1"}, "not 'ten'"},
        {{"move", "1", "1", "--duration"}, "--duration needs a value"},
        {{"click", "thumb"}, "unknown button 'thumb' (left, right or middle)"},
        {{"scroll", "down", "0"}, "STEPS must be a whole number from 1 to 1000, not '0'"},
        {{"scroll", "sideways"}, "unknown direction 'sideways'"},
        {{"key", "ctrl+foo"}, "unknown key 'foo'"},
        {{"key", "hyper+a"}, "unknown modifier 'hyper' in 'hyper+a'"},
        {{"key", "😀"}, "cannot be sent as a key; use `type` for it"},
        {{"key", "--press", "--release", "a"}, "--press and --release exclude each other"},
        {{"type"}, "usage: type TEXT..."},
        {{"power", "off"}, "power off acts on the whole computer; add --confirm to really do it"},
        {{"power", "nap", "--confirm"}, "unknown power operation 'nap'"},
        {{"get", "--confirm"}, "unknown option --confirm"},
        {{"--protocol", "4", "heartbeat"}, "--protocol must be a whole number from 2 to 3, not '4'"},
        {{"--port"}, "--port needs a value"},
        {{"--json", "move", "1", "1"}, "--json does not apply to move"},
        {{"--udp", "status"}, "--udp does not apply to status"},
        {{"config", "set", "novalue"}, "'novalue' is not SECTION.KEY=VALUE"},
        {{"config", "drop"}, "usage: config get [SECTION.KEY] | config set SECTION.KEY=VALUE..."},
        {{"phones", "allow-once"}, "usage: phones [--json] | phones allow|allow-once|deny|forget IDENTITY"},
        {{"pause", "--json"}, "usage: pause"},
        {{"discover", "--to", "127.0.0.1:0"}, "the port of --to must be a whole number from 1 to 65535"},
    };
    // Every usage error must exit with 2, begin with the tool's name, and hold its own message.
    for (const usage_case &c : cases) {
        const outcome run = remote(with_port(c.args));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_EQ(run.output.rfind("norvane-remote: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // Help is no error: status 0, and the usage line comes first.
    const outcome help = remote({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: norvane-remote [OPTIONS] COMMAND [ARGS]", 0), 0u) << help.output;
    // Help for key lists the key names, volume-up among them.
    const outcome key_help = remote({"help", "key"});
    EXPECT_EQ(key_help.status, 0);
    EXPECT_NE(key_help.output.find("volume-up"), std::string::npos) << key_help.output;
}

}  // namespace
