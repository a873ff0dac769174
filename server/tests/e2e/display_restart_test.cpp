// The X server goes away under the running server and a new one starts on the same display, as when
// the user's session ends and the next begins (logout and login with the user service, a display
// manager restart): input stops with one ERROR and /status says so, the server lives on, and input
// comes back by itself with one INFO, through new connections, a new clipboard owner and a fresh
// record of borrowed keys.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "nv_http.h"
#include "nv_phone.h"
#include "nv_process.h"
#include "text_receiver.h"
#include "x11_display.h"
#include "core/zu_utils.h"

namespace {

using namespace nv_test;

// `count` different CJK ideographs: characters no key of the layout has.
std::string cjk_text(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += zu_utf8_of(0x4E00 + static_cast<char32_t>(i * 7));
    return out;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// How many keys the record of borrowed keys names as bound ("KEYCODE KEYSYM" lines; keys given back
// a moment ago are "KEYCODE 0 MS").
int bound_keys(const std::string &record)
{
    std::istringstream lines(read_file(record));
    int bound = 0;
    for (std::string keycode, keysym; lines >> keycode >> keysym;) {
        if (keycode != "display" && keysym != "0")
            ++bound;
        lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return bound;
}

// What /status says of input: "true", "false", or "" without an answer.
std::string input_active(const server_process &server)
{
    std::string status = msgpack_json(http_send(server.http_port(), http_request("GET", "/status")).body);
    for (const char *value : {"true", "false"})
        if (status.find(std::string(R"("input_active": )") + value) != std::string::npos)
            return value;
    return "";
}

struct restart_case {
    const char *name;
    int signal;                // how the X server ends
    std::string input_section; // added to the server's configuration
    std::string before;        // the text typed before the X server ends
    bool end_while_typing;     // ended once the first characters arrived, else once all did
    std::string after;         // the text typed once it is back
    size_t pastes;             // how many of the two texts go through the clipboard owner
};

TEST(display_restart, input_stops_with_the_display_and_comes_back_with_it)
{
    // More characters than there are spare keys: pasted, when pasting is on, else typed on keys
    // borrowed batch after batch.
    const std::string pasted = cjk_text(300);
    const restart_case cases[] = {
        {"stopped with SIGTERM between pastes", SIGTERM, "", pasted, false, pasted, 2},
        {"killed while typing a long text", SIGKILL, "[input]\nclipboard_fallback=0\n", cjk_text(500), true,
         "Zoë, Жук & 東京 back", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        private_display display;
        temp_dir app;
        const std::string record = app.file("borrowed-keys");
        phone_on_display phone(display, app.path(), loopback_config("DEBUG") + "\n" + c.input_section);
        ASSERT_TRUE(phone.authorize());
        ASSERT_EQ(input_active(phone.server), "true");
        {
            text_receiver receiver(text_receiver::kind::tk_text, display.name());
            phone.type(c.before);
            auto time_to_end = [&] {
                std::string got = receiver.text();
                return c.end_while_typing ? !got.empty() && std::filesystem::exists(record) : got == c.before;
            };
            ASSERT_TRUE(wait_until(time_to_end, 30s)) << receiver.text();
            display.stop(c.signal);
            EXPECT_TRUE(!c.end_while_typing || receiver.text() != c.before) << "the typing had ended before";
        }
        EXPECT_TRUE(wait_until([&] { return input_active(phone.server) == "false"; }));
        // The keys borrowed on the X server that went are not to be given back to the next one.
        EXPECT_FALSE(std::filesystem::exists(record));
        display.start_again();
        EXPECT_TRUE(wait_until([&] { return input_active(phone.server) == "true"; }));
        text_receiver receiver(text_receiver::kind::tk_text, display.name());
        phone.type(c.after);
        EXPECT_TRUE(receiver.wait_for(c.after, 30s)) << receiver.text();
        // Keys borrowed on the new X server are recorded, and given back once typing has paused.
        if (c.pastes == 0) {
            EXPECT_GT(bound_keys(record), 0);
            EXPECT_TRUE(wait_until([&] { return bound_keys(record) == 0; }, 15s)) << read_file(record);
        }
        EXPECT_EQ(phone.server.proc().wait_exit(0ms), -1) << "the server ended with its display";
        ASSERT_TRUE(phone.server.proc().wait_for_output("Input is possible again"));
        const std::string output = phone.server.proc().output();
        EXPECT_EQ(count_of(output, "[ERROR]"), 1u) << output;
        EXPECT_EQ(count_of(output, "[ERROR] Input stopped: the display or compositor of the x11 input backend is gone"),
                  1u) << output;
        EXPECT_EQ(count_of(output, "[INFO] Input is possible again"), 1u) << output;
        EXPECT_EQ(count_of(output, "clipboard fallback: sending"), c.pastes) << output;
    }
}

}  // namespace
