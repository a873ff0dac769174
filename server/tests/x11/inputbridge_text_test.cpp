// enter_text on a real X server: texts of every script reach a real text field exactly, in us, de,
// fr and a two-group layout, and the keyboard mapping is as before once the typing thread ends.
#include "inputbridge.h"

#include "core/zu_utils.h"

#include <gtest/gtest.h>

#include "nv_process.h"
#include "x11_layout.h"
#include "x11_observer.h"
#include "x11_text_field.h"

#include <X11/extensions/XInput2.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct layout_case {
    const char *layout;
    int group;
};

const layout_case k_layouts[] = {{"us", 0}, {"de", 0}, {"fr", 0}, {"us,ru", 0}, {"us,ru", 1}};

const char *const k_texts[] = {
    "Hello, World! 1234567890 `~!@#$%^&*()-_=+[]{}\\|;:'\",.<>/?",
    "àéîõü ÄÖÜ ß ç ñ € ¿¡",
    "Съешь же ещё этих мягких французских булок",
    "中文输入测试，日本語のテキスト、한국어",
    "emoji 😀🎉 done",
    "tab\there\r\nline\rbreaks\nend",
};

// What the field shows for a text: CR LF, CR and LF are one line break each.
std::string as_typed(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    for (char &c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

TEST(inputbridge_text, enter_text_everyScriptInEveryLayout_arrivesExactlyAndMappingIsRestored)
{
    for (const layout_case &c : k_layouts) {
        SCOPED_TRACE(std::string(c.layout) + " group " + std::to_string(c.group));
        nv_test::x11_layout layout(c.layout);
        nv_test::x11_lock_group(c.group);
        nv_test::x11_text_field field;
        auto mapping_before = nv_test::x11_keyboard_mapping();
        std::string expected;
        std::thread([&] {
            for (const char *text : k_texts) {
                EXPECT_EQ(enter_text(text), 0) << text;
                expected += as_typed(text);
            }
        }).join();
        EXPECT_TRUE(field.wait_for(expected)) << "got: " << field.text();
        EXPECT_EQ(nv_test::x11_keyboard_mapping(), mapping_before);
    }
}

TEST(inputbridge_text, enter_text_manyDistinctCharacters_spareKeysAreReused)
{
    // More characters than the layout has empty keys: bindings are recycled once they settle.
    std::string text;
    for (uint32_t c = 0x4E00; c < 0x4E00 + 60; ++c)
        text += zu_utf8_of(c);
    nv_test::x11_text_field field;
    auto mapping_before = nv_test::x11_keyboard_mapping();
    std::thread([&] { EXPECT_EQ(enter_text(text.c_str()), 0); }).join();
    EXPECT_TRUE(field.wait_for(text)) << "got: " << field.text();
    EXPECT_EQ(nv_test::x11_keyboard_mapping(), mapping_before);
}

TEST(inputbridge_text, enter_text_modifierHeldThroughBridge_liftedForTextThenBackInEffect)
{
    nv_test::x11_text_field field;
    ASSERT_EQ(key_action(272, 0), 0);
    EXPECT_EQ(enter_text("ab"), 0);
    EXPECT_EQ(key_action(10, 2), 0);
    ASSERT_EQ(key_action(272, 1), 0);
    EXPECT_TRUE(field.wait_for("abA")) << "got: " << field.text();
}

// A stop check that answers "stop" once it has let `*left` characters go.
int32_t stop_after_count(void *left)
{
    return (*static_cast<int *>(left))-- <= 0 ? 1 : 0;
}

// The check is asked before every character: the text ends right where it says stop, with -1, and
// the modifier held through the bridge is in effect again. It belongs to the thread that set it.
TEST(inputbridge_text, enter_text_stopCheck_endsTheTextAtTheKeyItStopsAndOnlyOnItsThread)
{
    nv_test::x11_text_field field;
    int left = 4;
    enter_text_stop_check(stop_after_count, &left);
    std::thread([] { EXPECT_EQ(enter_text("k"), 0); }).join();
    ASSERT_EQ(key_action(272, 0), 0);
    EXPECT_EQ(enter_text("abcdefghij"), -1);
    enter_text_stop_check(nullptr, nullptr);
    EXPECT_EQ(enter_text("l"), 0);
    EXPECT_EQ(key_action(10, 2), 0);
    ASSERT_EQ(key_action(272, 1), 0);
    EXPECT_TRUE(field.wait_for("kabcdlA")) << "got: " << field.text();
}

TEST(inputbridge_text, enter_text_empty_returnsZeroAndPostsNothing)
{
    nv_test::x11_raw_recorder recorder;
    EXPECT_EQ(enter_text(""), 0);
    EXPECT_TRUE(nv_test::x11_events_up_to_marker(recorder).empty());
}

TEST(inputbridge_text, enter_text_nullOrInvalidUtf8_rejectedWithoutEvents)
{
    const char *const invalid[] = {
        "\xff",                 // no lead byte
        "ab\xc3",               // cut short
        "\xc0\x80",             // overlong NUL
        "\xe0\x80\xaf",         // overlong slash
        "\xed\xa0\x80",         // surrogate
        "\xf4\x90\x80\x80",     // above U+10FFFF
        "ok\x80",               // stray continuation byte
    };
    nv_test::x11_raw_recorder recorder;
    EXPECT_EQ(enter_text(nullptr), -3);
    for (const char *text : invalid)
        EXPECT_EQ(enter_text(text), -3) << testing::PrintToString(text);
    EXPECT_TRUE(nv_test::x11_events_up_to_marker(recorder).empty());
}

}  // namespace
