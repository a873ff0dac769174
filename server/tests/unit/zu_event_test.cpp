// Tests of the frame codec and the parameter blocks: wire bytes to records, records to wire bytes.
#include "protocol/zu_event.h"

#include "event_fixtures.h"

#include <event2/buffer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One decoding expectation: the frame bytes with both length words, the result of zu_parse_event,
// the record fields, its parameter block as block_text, and the bytes that must stay in the
// buffer.
struct decode_case {
    const char *what;
    std::string bytes; // as received, length words included
    int result;
    uint32_t type, kind, index, uid;
    const char *block; // block_text of the decoded event
    const char *left;  // hex of what stays in the buffer after zu_parse_event
};

TEST(zu_parse_event, table_ofFramesAndTheirRecords)
{
    // Each frame holds the length word L (bytes after itself), the header size H, the header array
    // [uid, type, kind, index] and P = L - 4 - H parameter bytes. The first case has L 9, H 5, uid
    // 5, type 11, kind 1 and index 7, so P = 0. On failure the unread bytes stay, so "fewer than P
    // bytes" leaves only the parameters. Type and kind sent as 257 and 258 come out as 1 and 2.
    // Signed forms are read, with uid -1 giving 0xffffffff, while an unsigned 2^31 uid or index is
    // refused.
    const decode_case cases[] = {
        {"HEARTBEAT 13 bytes", hex_bytes("00 00 00 09 00 00 00 05 94 05 0b 01 07"), 0, 11, 1, 7, 5, "none", ""},
        {"MOUSE_MOVE 19 bytes", hex_bytes("00 00 00 0f 00 00 00 05 94 03 01 01 2a 92 cc 96 d1 ff 06"), 0, 1, 1, 42, 3,
         "common/8 150 -250", ""},
        {"header of 3", frame("93 03 01 01", "92 01 02"), -1, 0, 0, 0, 0, "none", "93 03 01 01 92 01 02"},
        {"header of 5", frame("95 03 01 01 2a 00", ""), -1, 0, 0, 0, 0, "none", "95 03 01 01 2a 00"},
        {"string first", frame("94 a1 78 01 01 2a", ""), -1, 0, 0, 0, 0, "none", "94 a1 78 01 01 2a"},
        {"header no array", frame("05", ""), -1, 0, 0, 0, 0, "none", "05"},
        {"uid 2^31", frame("94 ce 80 00 00 00 01 01 2a", ""), -1, 0, 0, 0, 0, "none", "94 ce 80 00 00 00 01 01 2a"},
        {"index 2^31", frame("94 03 01 01 ce 80 00 00 00", ""), -1, 0, 0, 0, 0, "none", "94 03 01 01 ce 80 00 00 00"},
        {"type 257", frame("94 03 cd 01 01 01 2a", "92 01 02"), 0, 1, 1, 42, 3, "common/8 1 2", ""},
        {"kind 258", frame("94 03 0b cd 01 02 2a", ""), 0, 11, 2, 42, 3, "none", ""},
        {"signed forms, uid -1", frame("94 ff d0 0b d1 00 01 d2 7f ff ff ff", ""), 0, 11, 1, 0x7fffffff, 0xffffffff,
         "none", ""},
        {"bytes after the header array", frame("94 05 0b 01 07 c0 c0", ""), 0, 11, 1, 7, 5, "none", ""},
        {"H 10 L 12", hex_bytes("00 00 00 0c 00 00 00 0a 94 05 0b 01 07 00 00 00 00 00"), -1, 0, 0, 0, 0, "none",
         "94 05 0b 01 07 00 00 00 00 00"},
        {"H 0", hex_bytes("00 00 00 07 00 00 00 00 92 01 02"), -1, 0, 0, 0, 0, "none", "92 01 02"},
        {"fewer than H bytes", hex_bytes("00 00 00 09 00 00 00 05 94 05 0b"), -1, 0, 0, 0, 0, "none", "94 05 0b"},
        {"fewer than P bytes", hex_bytes("00 00 00 0f 00 00 00 05 94 03 01 01 2a 92 cc 96"), -1, 0, 0, 0, 0, "none",
         "92 cc 96"},
        {"MOUSE_MOVE P 0", frame("94 03 01 01 2a", ""), 0, 1, 1, 42, 3, "none", ""},
        {"MOUSE_STOP section dropped", frame("94 03 08 01 2a", "92 01 02"), 0, 8, 1, 42, 3, "none", ""},
        {"HEARTBEAT section dropped", frame("94 05 0b 01 07", "a3 61 62 63"), 0, 11, 1, 7, 5, "none", ""},
        {"type 13 section dropped", frame("94 05 0d 01 07", "92 01 02"), 0, 13, 1, 7, 5, "none", ""},
        {"next frame stays", frame("94 05 0b 01 07", "") + hex_bytes("00 00"), 0, 11, 1, 7, 5, "none", "00 00"},
        {"common of 1", frame("94 01 02 01 02", "91 05"), 0, 2, 1, 2, 1, "common/8 5 0", ""},
        {"common of 3", frame("94 01 03 01 02", "93 01 02 03"), 0, 3, 1, 2, 1, "common/8 1 2", ""},
        {"common not an array", frame("94 01 01 01 02", "a1 78"), 0, 1, 1, 2, 1, "common/8 0 0", ""},
        {"CONTROL", frame("94 01 09 01 02", "92 03 00"), 0, 9, 1, 2, 1, "common/8 3 0", ""},
        {"KEYBOARD", frame("94 01 04 01 02", "93 41 02 0c"), 0, 4, 1, 2, 1, "keyboard/12 65 2 12", ""},
        {"KEYBOARD negative modifiers", frame("94 01 04 01 02", "93 41 02 ff"), 0, 4, 1, 2, 1, "keyboard/12 65 2 0",
         ""},
        {"INPUT_TEXT abc", frame("94 01 05 01 02", "a3 61 62 63"), 0, 5, 1, 2, 1, "text/8 \"abc\"", ""},
        {"INPUT_TEXT in an array", frame("94 01 05 01 02", "91 a3 61 62 63"), 0, 5, 1, 2, 1, "text/8 \"\"", ""},
        {"INPUT_TEXT 4294967295", frame("94 01 05 01 02", "db ff ff ff ff"), 0, 5, 1, 2, 1, "text/8 \"\"", ""},
        {"INPUT_TEXT one byte short", frame("94 01 05 01 02", "a3 61 62"), 0, 5, 1, 2, 1, "text/8 \"\"", ""},
        {"INPUT_TEXT zero inside", frame("94 01 05 01 02", "a3 61 00 62"), 0, 5, 1, 2, 1, "text/8 \"a\"", ""},
        {"INPUT_GET request", frame("94 01 06 01 02", "a0"), 0, 6, 1, 2, 1, "text/8 \"\"", ""},
        {"INPUT_GET response", frame("94 01 06 02 02", "a3 61 62 63"), 0, 6, 2, 2, 1, "text/8 \"abc\"", ""},
        {"DISCOVER", frame("94 00 07 01 00", "ce 4b 42 4d 43"), 0, 7, 1, 0, 0, "discover/4 0x4B424D43", ""},
        {"DISCOVER in an array", frame("94 00 07 01 00", "91 ce 4b 42 4d 43"), 0, 7, 1, 0, 0, "discover/4 0x0", ""},
        {"AUTHORIZE", frame("94 00 0a 01 01", "92 01 03"), 0, 10, 1, 1, 0, "authorize/8 1 3", ""},
        {"AUTHORIZE kind 2 keeps the request layout", frame("94 00 0a 02 01", "92 cf ff ff ff ff ff ff ff ff 02"), 0,
         10, 2, 1, 0, "authorize/8 0 0", ""},
        {"SESSION_OPTION float32", frame("94 01 0c 01 02", "91 ca 40 00 00 00"), 0, 12, 1, 2, 1, "option/4 2", ""},
        {"SESSION_OPTION integer", frame("94 01 0c 01 02", "91 02"), 0, 12, 1, 2, 1, "option/4 2", ""},
        {"SESSION_OPTION float64", frame("94 01 0c 01 02", "91 cb 40 04 00 00 00 00 00 00"), 0, 12, 1, 2, 1,
         "option/4 2.5", ""},
        {"SESSION_OPTION empty array", frame("94 01 0c 01 02", "90"), 0, 12, 1, 2, 1, "option/4 0", ""},
        {"SESSION_OPTION string", frame("94 01 0c 01 02", "a1 78"), 0, 12, 1, 2, 1, "option/4 0", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unique_evbuffer buffer = buffer_of(c.bytes);
        zu_package_sizes sizes{};
        // zu_get_package_size only reads the lengths, so the eight length bytes are drained here
        // before parsing.
        ASSERT_EQ(zu_get_package_size(buffer.get(), &sizes), 0);
        evbuffer_drain(buffer.get(), 8);
        zu_event event{};
        // Missing block fields read as zero, extra fields are skipped, and a value of the wrong
        // form leaves the field zero. For example, "common of 1" gives "5 0" and a keyboard
        // modifier of -1 gives 0. Text stops at a zero byte, and a float64 option of 2.5 is kept.
        EXPECT_EQ(zu_parse_event(buffer.get(), &event, &sizes), c.result);
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.index, c.index);
        EXPECT_EQ(event.uid, c.uid);
        EXPECT_EQ(block_text(event), c.block);
        EXPECT_EQ(contents(buffer.get()), hex_bytes(c.left));
        const uint64_t size = event.params_size;
        zu_free_event_param(&event);
        // After the first release params is null, so the second call must be harmless, and
        // params_size must stay as it was.
        zu_free_event_param(&event);
        EXPECT_EQ(event.params, nullptr);
        EXPECT_EQ(event.params_size, size);
    }
}

// Both words are read without draining, bytes past the end count as zero, and P = L - 4 - H may go
// negative. L 12 with H 10 gives -2. "00 00 01" reads as L 0x100 with H 0, so P = 256 - 4 = 252.
// The call still returns 0 for short or empty buffers.
TEST(zu_get_package_size, readsBothLengthsAndLeavesTheBuffer)
{
    const struct {
        const char *hex;
        uint32_t l, h;
        int32_t p;
    } cases[] = {
        {"00 00 00 09 00 00 00 05 94", 9, 5, 0},
        {"00 00 00 0f 00 00 00 05", 15, 5, 6},
        {"00 00 00 0c 00 00 00 0a", 12, 10, -2},
        {"00 00 00 09 00 00", 9, 0, 5},
        {"00 00 01", 0x100, 0, 0xfc},
        {"", 0, 0, -4},
    };
    for (const auto &c : cases) {
        unique_evbuffer buffer = buffer_of(hex_bytes(c.hex));
        zu_package_sizes sizes{};
        EXPECT_EQ(zu_get_package_size(buffer.get(), &sizes), 0);
        EXPECT_EQ(sizes.package_size, c.l) << c.hex;
        EXPECT_EQ(sizes.header_size, c.h) << c.hex;
        EXPECT_EQ(sizes.params_size, c.p) << c.hex;
        EXPECT_EQ(contents(buffer.get()), hex_bytes(c.hex));
    }
}

// The third argument is H. The header is decoded in place without draining the buffer. H 0 and H
// 7, one more than the six buffered bytes, are both refused, and the record keeps its values.
TEST(zu_parse_event_header, decodesWithoutRemovingAndLeavesTheRecordOnFailure)
{
    unique_evbuffer buffer = buffer_of(hex_bytes("94 05 0b 01 07 92"));
    zu_event event{};
    ASSERT_EQ(zu_parse_event_header(buffer.get(), &event, 5), 0);
    EXPECT_EQ(event.uid, 5U);
    EXPECT_EQ(event.type, 11U);
    EXPECT_EQ(contents(buffer.get()), hex_bytes("94 05 0b 01 07 92"));
    // The fields in order are type, kind, index, uid, params and params_size, so type 1 and uid 4
    // are the values that must survive.
    zu_event untouched{1, 2, 3, 4, nullptr, 0};
    EXPECT_EQ(zu_parse_event_header(buffer.get(), &untouched, 0), -1);
    EXPECT_EQ(zu_parse_event_header(buffer.get(), &untouched, 7), -1);
    EXPECT_EQ(untouched.type, 1U);
    EXPECT_EQ(untouched.uid, 4U);
}

struct encode_case {
    const char *what;
    zu_event event;
    std::string bytes;
};

// Integers take their shortest form: uid 300 becomes cd 01 2c and index 70000 becomes ce 00 01 11
// 70. Some pairs send no parameter section even when a block is given: HEARTBEAT and CONTROL
// responses, SESSION_OPTION, MOUSE_STOP and type 13. The DISCOVER response writes the magic ce 4b
// 42 4d 43 although its block holds 0, then the port. AUTHORIZE version 1 has seven values and the
// later versions have one more at the end. A null MAC list goes out as the empty string a0.
TEST(zu_serialize_event, table_ofRecordsAndTheirFrames)
{
    zu_common_request move{150, -250};
    zu_keyboard_request key{65, 2, 12};
    char abc[] = "abc";
    zu_text_params text{abc};
    zu_discover_response discover{0, 45102};
    char macs[] = "aa:bb";
    zu_authorize_response v1{true, 2, 5, 45102, 45103, macs, 1.0F, 1};
    zu_authorize_response v2 = v1;
    v2.version = 2;
    zu_authorize_response refused{false, 2, 0, 0, 0, nullptr, 1.5F, 3};
    zu_session_option option{2.0F};
    // These are true, 2, 5, then 45102 and 45103 as uint16, the MAC text "aa:bb", and 1.0 as a
    // float32.
    const std::string v1_values = "c3 02 05 cd b0 2e cd b0 2f a5 61 61 3a 62 62 ca 3f 80 00 00";
    const encode_case cases[] = {
        {"HEARTBEAT 13 bytes", {11, 1, 7, 5, nullptr, 0}, hex_bytes("00 00 00 09 00 00 00 05 94 05 0b 01 07")},
        {"MOUSE_MOVE 19 bytes", {1, 1, 42, 3, &move, 8},
         hex_bytes("00 00 00 0f 00 00 00 05 94 03 01 01 2a 92 cc 96 d1 ff 06")},
        {"CONTROL response", {9, 2, 7, 5, nullptr, 0}, frame("94 05 09 02 07", "")},
        {"HEARTBEAT response", {11, 2, 7, 5, nullptr, 0}, frame("94 05 0b 02 07", "")},
        {"SESSION_OPTION with a block", {12, 1, 7, 5, &option, 4}, frame("94 05 0c 01 07", "")},
        {"MOUSE_STOP with a block", {8, 1, 7, 5, &move, 8}, frame("94 05 08 01 07", "")},
        {"type 13 with a block", {13, 1, 7, 5, &move, 8}, frame("94 05 0d 01 07", "")},
        {"MOUSE_MOVE without a block", {1, 1, 7, 5, nullptr, 0}, frame("94 05 01 01 07", "")},
        {"wide header values", {1, 2, 70000, 300, nullptr, 0}, frame("94 cd 01 2c 01 02 ce 00 01 11 70", "")},
        {"KEYBOARD", {4, 1, 7, 5, &key, 12}, frame("94 05 04 01 07", "93 41 02 0c")},
        {"INPUT_TEXT", {5, 1, 7, 5, &text, 8}, frame("94 05 05 01 07", "a3 61 62 63")},
        {"INPUT_GET response", {6, 2, 7, 5, &text, 8}, frame("94 05 06 02 07", "a3 61 62 63")},
        {"DISCOVER response", {7, 2, 0, 0, &discover, 8}, frame("94 00 07 02 00", "92 ce 4b 42 4d 43 cd b0 2e")},
        {"AUTHORIZE version 1", {10, 2, 1, 5, &v1, 32}, frame("94 05 0a 02 01", ("97 " + v1_values).c_str())},
        {"AUTHORIZE version 2", {10, 2, 1, 5, &v2, 32}, frame("94 05 0a 02 01", ("98 " + v1_values + " 03").c_str())},
        {"AUTHORIZE refused, no MAC list", {10, 2, 1, 0, &refused, 32},
         frame("94 00 0a 02 01", "98 c2 02 00 00 00 a0 ca 3f c0 00 00 03")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char *out = nullptr;
        const int32_t length = zu_serialize_event(&c.event, &out);
        // A null out would mean nothing was encoded, and length then gives the exact frame size to
        // compare.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out, static_cast<size_t>(length)), c.bytes);
        free(out);
    }
}

TEST(zu_free_event, releasesResponsesWithTheirTexts)
{
    // Each piece is heap allocated with calloc or strdup, because the test expects zu_free_event
    // to release the record, its block and the text inside it.
    auto *response = static_cast<zu_event *>(calloc(1, sizeof(zu_event)));
    auto *block = static_cast<zu_authorize_response *>(calloc(1, sizeof(zu_authorize_response)));
    block->mac_list = strdup("aa:bb");
    *response = {AUTHORIZE, ZU_KIND_RESPONSE, 1, 1, block, sizeof *block};
    zu_free_event(response);

    auto *get = static_cast<zu_event *>(calloc(1, sizeof(zu_event)));
    auto *text = static_cast<zu_text_params *>(calloc(1, sizeof(zu_text_params)));
    text->text = strdup("hello");
    *get = {INPUT_GET, ZU_KIND_RESPONSE, 1, 1, text, sizeof *text};
    zu_free_event(get);

    // Both release calls must accept null.
    zu_free_event(nullptr);
    zu_free_event_param(nullptr);
}

} // namespace

// to_uint32 reads four big-endian bytes at an offset without draining. Offset 1 reads 00 00 01 02,
// which is 258. Offset 5 has only 03 04 left and zero-fills to 0x03040000. Offset 7 is past the
// end and gives 0.
TEST(to_uint32, reads_big_endian_and_zero_fills_past_the_end)
{
    evbuffer *buf = evbuffer_new();
    const unsigned char bytes[] = {0xff, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    evbuffer_add(buf, bytes, sizeof bytes);
    EXPECT_EQ(to_uint32(buf, 1), 258u);
    EXPECT_EQ(to_uint32(buf, 5), 0x03040000u);
    EXPECT_EQ(to_uint32(buf, 7), 0u);
    evbuffer_free(buf);
}
