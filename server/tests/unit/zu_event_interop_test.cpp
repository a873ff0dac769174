// Interop of the frame codec with python3-msgpack: frames it builds decode here, frames encoded here decode there.
#include "protocol/zu_event.h"

#include "event_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The system interpreter, where python3-msgpack is installed (a user's PATH may lead elsewhere).
const std::string script = "/usr/bin/python3 " NV_SOURCE_DIR "/server/tests/interop/msgpack_frames.py";

// Runs the command through the shell and splits its standard output at each newline; any text
// after the last newline is dropped.
std::vector<std::string> run_lines(const std::string &command)
{
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // ADD_FAILURE lets the test go on, and the empty result then fails the caller's size
        // check.
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::string line;
    for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // pclose returns the wait status, so 0 means the script exited with 0; the lines are returned
    // either way.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

TEST(zu_event_interop, framesBuiltByPythonDecode)
{
    std::map<std::string, std::string> frames;
    // "make" prints one "label hex" line per frame. A repeated label overwrites the earlier one,
    // and the size check below catches any missing or extra frame.
    for (const std::string &line : run_lines(script + " make")) {
        std::istringstream fields(line);
        std::string label;
        std::string hex;
        fields >> label >> hex;
        frames[label] = hex_bytes(hex);
    }
    const struct {
        const char *label;
        uint32_t type, kind, index, uid;
        std::string block;
    } cases[] = {
        {"move", 1, 1, 42, 3, "common/8 150 -250"},
        {"click", 2, 1, 43, 3, "common/8 2 3"},
        {"keyboard", 4, 1, 44, 3, "keyboard/12 128512 2 15"},
        {"text", 5, 1, 45, 3, "text/8 \"h\xc3\xa9llo, w\xc3\xb6rld: a text longer than 31 bytes\""},
        {"long_text", 5, 1, 46, 3, "text/8 \"" + std::string(300, 'x') + "\""},
        {"discover", 7, 1, 0, 0, "discover/4 0x4B424D43"},
        {"authorize", 10, 1, 1, 0, "authorize/8 1 3"},
        {"option_double", 12, 1, 47, 3, "option/4 1.75"},
        {"option_single", 12, 1, 48, 3, "option/4 0.5"},
        {"heartbeat", 11, 1, 0x7fffffff, 70000, "none"},
    };
    ASSERT_EQ(frames.size(), std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        unique_evbuffer buffer = buffer_of(frames[c.label]);
        zu_package_sizes sizes{};
        ASSERT_EQ(zu_get_package_size(buffer.get(), &sizes), 0);
        // The first length word counts only the bytes after itself, so the whole frame is four
        // bytes longer; the 13-byte heartbeat frame carries 9.
        ASSERT_EQ(sizes.package_size + 4, frames[c.label].size());
        // Dropping both length words leaves the buffer at the header array, which is where
        // zu_parse_event starts.
        evbuffer_drain(buffer.get(), 8);
        zu_event event{};
        ASSERT_EQ(zu_parse_event(buffer.get(), &event, &sizes), 0);
        // The header and the parameters must both be consumed, leaving nothing behind for the next
        // read.
        EXPECT_EQ(evbuffer_get_length(buffer.get()), 0U);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.index, c.index);
        EXPECT_EQ(event.uid, c.uid);
        EXPECT_EQ(block_text(event), c.block);
        zu_free_event_param(&event);
    }
}

TEST(zu_event_interop, framesEncodedHereDecodeInPython)
{
    char macs[] = "aa:bb:cc:dd:ee:ff";
    zu_authorize_response v1{true, 2, 5, 45102, 45103, macs, 1.5F, 1};
    zu_authorize_response v3 = v1;
    v3.version = 3;
    // The magic goes out as a uint32, so the expected JSON shows it in decimal.
    zu_discover_response discover{ZU_DISCOVER_MAGIC, 45102};
    char hello[] = "h\xc3\xa9llo";
    zu_text_params text{hello};
    zu_common_request move{150, -250};
    zu_keyboard_request key{0x1F600, 2, 15};
    const struct {
        zu_event event;
        const char *json; // [header, params, written in the shortest forms with float32 floats]
    } cases[] = {
        {{AUTHORIZE, 2, 1, 5, &v1, 32}, R"([[5, 10, 2, 1], [true, 2, 5, 45102, 45103, "aa:bb:cc:dd:ee:ff", 1.5], true])"},
        {{AUTHORIZE, 2, 1, 5, &v3, 32},
         R"([[5, 10, 2, 1], [true, 2, 5, 45102, 45103, "aa:bb:cc:dd:ee:ff", 1.5, 3], true])"},
        {{DISCOVER, 2, 0, 0, &discover, 8}, R"([[0, 7, 2, 0], [1262636355, 45102], true])"},
        {{INPUT_GET, 2, 9, 5, &text, 8}, R"([[5, 6, 2, 9], "h\u00e9llo", true])"},
        {{MOUSE_MOVE, 1, 42, 3, &move, 8}, R"([[3, 1, 1, 42], [150, -250], true])"},
        {{KEYBOARD, 1, 43, 3, &key, 12}, R"([[3, 4, 1, 43], [128512, 2, 15], true])"},
        {{HEARTBEAT, 2, 7, 70000, nullptr, 0}, R"([[70000, 11, 2, 7], null, true])"},
    };
    // All frames go to one run as hex arguments. The script prints one JSON line per argument in
    // order, and these are matched by index below.
    std::string command = script + " read";
    for (const auto &c : cases) {
        char *out = nullptr;
        // The encoder allocates out and returns its length; the caller releases out with free.
        const int32_t length = zu_serialize_event(&c.event, &out);
        ASSERT_GT(length, 0);
        command += " " + to_hex(std::string(out, static_cast<size_t>(length)));
        free(out);
    }
    const std::vector<std::string> lines = run_lines(command);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k], cases[k].json);
    }
}

} // namespace
