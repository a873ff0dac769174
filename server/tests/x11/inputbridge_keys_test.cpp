// The input bridge's key functions on a real X server: named, auxiliary and character keys in US and
// non-US layouts, modifiers held through the bridge, and the rejected arguments.
#include "inputbridge.h"

#include <gtest/gtest.h>

#include "nv_process.h"
#include "x11_layout.h"
#include "x11_observer.h"
#include "x11_text_field.h"

#include <X11/XF86keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nv_test::raw_event;

// This keeps only raw key presses and releases, dropping the other raw events the recorder also
// collects.
std::vector<raw_event> key_events(const std::vector<raw_event> &events)
{
    std::vector<raw_event> keys;
    for (const raw_event &e : events)
        if (e.type == XI_RawKeyPress || e.type == XI_RawKeyRelease)
            keys.push_back(e);
    return keys;
}

// Press, release and click of `post` (a call with a direction) give down, up, down, up of `keycode`.
void expect_press_release_click(const std::function<int32_t(int32_t)> &post, int keycode)
{
    // The recorder is created before anything is posted so that it sees every event of the three
    // calls.
    nv_test::x11_raw_recorder recorder;
    // Direction 0 presses, 1 releases and 2 clicks (a press then a release), so the three calls
    // give four key events.
    ASSERT_EQ(post(0), 0);
    ASSERT_EQ(post(1), 0);
    ASSERT_EQ(post(2), 0);
    auto keys = key_events(nv_test::x11_events_up_to_marker(recorder));
    ASSERT_EQ(keys.size(), 4u);
    // Even positions must be presses and odd positions releases, all on the same keycode.
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].type, i % 2 == 0 ? XI_RawKeyPress : XI_RawKeyRelease);
        EXPECT_EQ(keys[i].detail, keycode);
    }
}

// A bridge key code paired with the keysym whose key it must post.
struct named_case {
    uint32_t code;
    unsigned long keysym;
};

TEST(inputbridge_keys, key_action_namedAndAuxiliaryKeys_postTheirKeysymsKey)
{
    const named_case cases[] = {
        {85, XK_Escape},  {261, XK_Return},  {163, XK_Insert},          {88, XK_F1},
        {99, XK_F12},     {250, XK_Next},    {282, XF86XK_AudioMute},   {283, XF86XK_AudioRaiseVolume},
        {183, XF86XK_AudioPlay},
    };
    for (const named_case &c : cases) {
        SCOPED_TRACE(c.code);
        // Keycode 0 would mean the keysym is not in the current mapping. The case is stopped there
        // rather than compared against a spare key.
        int keycode = nv_test::x11_keycode_of(c.keysym);
        ASSERT_NE(keycode, 0);
        expect_press_release_click([&](int32_t dir) { return key_action(c.code, dir); }, keycode);
    }
}

struct character_case {
    const char *layout;
    uint32_t code;     // bridge key code of a character key
    int keycode;       // the key that produces it there
    const char *text;  // what a text field reads
};

TEST(inputbridge_keys, key_action_characterKey_typesTheLayoutsKeyWithoutAddingShift)
{
    // Code 35 types "z" in both us and de, but on different keys (52 and 29). The bridge looks up
    // the character's key in the active layout rather than posting one fixed keycode, and it does
    // not add Shift for a shifted level.
    const character_case cases[] = {
        {"us", 10, 38, "a"}, {"us", 35, 52, "z"}, {"us", 1, 10, "1"},
        {"de", 35, 29, "z"}, {"de", 34, 52, "y"},
        // AZERTY: "a" is where "q" is on US keyboards; "1" is the shifted level of "&".
        {"fr", 10, 24, "a"}, {"fr", 1, 10, "&"},
    };
    for (const character_case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.code));
        nv_test::x11_layout layout(c.layout);
        nv_test::x11_text_field field;
        expect_press_release_click([&](int32_t dir) { return key_action(c.code, dir); }, c.keycode);
        // The press and release type the character once and the click types it again, so the field
        // reads it twice.
        EXPECT_TRUE(field.wait_for(std::string(c.text) + c.text)) << "got: " << field.text();
    }
}

TEST(inputbridge_keys, characterFunctions_sameKeyAsTheLayoutGives)
{
    nv_test::x11_text_field field;
    // Each function's press, release and click type its character twice. 'b', 'c' and 'd' land on
    // keycodes 56, 54 and 40 of the server's layout. The platform-code call posts X keycode 41 as
    // given, which types "f".
    expect_press_release_click([](int32_t dir) { return key_action_with_code('b', dir); }, 56);
    expect_press_release_click([](int32_t dir) { return key_ascii_action('c', dir); }, 54);
    expect_press_release_click([](int32_t dir) { return key_unicode_action('d', dir); }, 40);
    expect_press_release_click([](int32_t dir) { return key_action_with_platform_code(41, dir); }, 41);
    EXPECT_TRUE(field.wait_for("bbccddff")) << "got: " << field.text();
}

TEST(inputbridge_keys, key_unicode_action_characterOnlyInActiveSecondGroup_usesThatGroupsKey)
{
    nv_test::x11_layout layout("us,ru");
    // This locks the second group (ru) as the active one. U+0430 exists only in that group, so the
    // bridge must use the key that carries XK_Cyrillic_a there.
    nv_test::x11_lock_group(1);
    nv_test::x11_text_field field;
    int keycode = nv_test::x11_keycode_of(XK_Cyrillic_a);
    expect_press_release_click([](int32_t dir) { return key_unicode_action(0x430, dir); }, keycode);
    EXPECT_TRUE(field.wait_for("аа")) << "got: " << field.text();
}

TEST(inputbridge_keys, key_unicode_action_characterNoKeyProduces_typedThroughSpareKeyThenRestored)
{
    nv_test::x11_text_field field;
    auto mapping_before = nv_test::x11_keyboard_mapping();
    // The typing runs on its own thread, and the mapping is compared only after join. The
    // spare-key bindings are expected to be undone by the time that thread ends.
    std::thread([] {
        // "é" is clicked, and the emoji is pressed and released in two calls. Neither has a key in
        // this layout.
        EXPECT_EQ(key_unicode_action(0xE9, 2), 0);
        EXPECT_EQ(key_unicode_action(0x1F600, 0), 0);
        EXPECT_EQ(key_unicode_action(0x1F600, 1), 0);
    }).join();
    EXPECT_TRUE(field.wait_for("é😀")) << "got: " << field.text();
    EXPECT_EQ(nv_test::x11_keyboard_mapping(), mapping_before);
}

TEST(inputbridge_keys, key_action_namedKeyTheLayoutLacks_postedThroughSpareKeyThenRestored)
{
    // This precondition is that the layout has no F20 key, so a named key without a key of its own
    // has to go through a spare keycode.
    ASSERT_EQ(nv_test::x11_keycode_of(XK_F20), 0);
    auto mapping_before = nv_test::x11_keyboard_mapping();
    nv_test::x11_raw_recorder recorder;
    std::thread([] { EXPECT_EQ(key_action(107, 2), 0); }).join();
    // A click gives exactly a press and a release. Both use the same keycode, the spare one,
    // whatever its number.
    auto keys = key_events(recorder.wait_count(2));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, XI_RawKeyPress);
    EXPECT_EQ(keys[1].type, XI_RawKeyRelease);
    EXPECT_EQ(keys[0].detail, keys[1].detail);
    EXPECT_EQ(nv_test::x11_keyboard_mapping(), mapping_before);
}

TEST(inputbridge_keys, shiftHeldThroughBridge_letterReadsUpperCase)
{
    nv_test::x11_text_field field;
    // Code 272 is held down through the bridge, so the first click of code 10 reads "A". After
    // code 272 is released, the next click reads "a".
    ASSERT_EQ(key_action(272, 0), 0);
    ASSERT_EQ(key_action(10, 2), 0);
    ASSERT_EQ(key_action(272, 1), 0);
    ASSERT_EQ(key_action(10, 2), 0);
    EXPECT_TRUE(field.wait_for("Aa")) << "got: " << field.text();
}

TEST(inputbridge_keys, capsLock_togglesOnEachClick)
{
    nv_test::x11_text_field field;
    // Code 56 toggles on each click. enter_text still types "b" in lower case while the toggle is
    // on, so text input is unaffected by it.
    ASSERT_EQ(key_action(56, 2), 0);
    ASSERT_EQ(key_action(10, 2), 0);
    ASSERT_EQ(enter_text("b"), 0);
    ASSERT_EQ(key_action(56, 2), 0);
    ASSERT_EQ(key_action(10, 2), 0);
    EXPECT_TRUE(field.wait_for("Aba")) << "got: " << field.text();
}

TEST(inputbridge_keys, rejectedArguments_minusThreeAndNothingPosted)
{
    nv_test::x11_raw_recorder recorder;
    // Fn, Launchpad, contrast up and unassigned codes name no X11 key.
    for (uint32_t code : {123u, 171u, 59u, 36u, 284u, 300u})
        EXPECT_EQ(key_action(code, 2), -3) << code;
    // Direction 3 is outside 0 to 2.
    EXPECT_EQ(key_action(10, 3), -3);
    // Codes at 128 and above are rejected by this call.
    EXPECT_EQ(key_action_with_code(128, 2), -3);
    EXPECT_EQ(key_action_with_code(200, 2), -3);
    // Control characters, DEL and anything past ASCII are rejected.
    for (uint32_t c : {0u, 31u, 127u, 0x20ACu})
        EXPECT_EQ(key_ascii_action(c, 2), -3) << c;
    // Surrogates and values past U+10FFFF are rejected.
    for (uint32_t c : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(key_unicode_action(c, 2), -3) << c;
    EXPECT_TRUE(nv_test::x11_events_up_to_marker(recorder).empty());
}

TEST(inputbridge_keys, noEventPossible_minusOneAndNothingPosted)
{
    // Here -1 means the argument is valid but no event can be made. The X keycode range (8 to 255)
    // excludes both 3 and 256, and 70000 does not fit 16 bits.
    nv_test::x11_raw_recorder recorder;
    // Above 65535, and keycodes outside the X server's range.
    for (uint32_t code : {70000u, 3u, 256u})
        EXPECT_EQ(key_action_with_platform_code(code, 2), -1) << code;
    // Code point 0 and character 0 succeed with 0 and post nothing, as the final empty check
    // confirms.
    EXPECT_EQ(key_unicode_action(0, 2), 0);
    EXPECT_EQ(key_action_with_code(0, 2), 0);
    EXPECT_TRUE(nv_test::x11_events_up_to_marker(recorder).empty());
}

TEST(inputbridge_keys, threadEnd_releasesHeldKeys)
{
    nv_test::x11_raw_recorder recorder;
    // The thread presses code 61 and ends without releasing it. The wait below expects the bridge
    // to release left Control itself at thread end.
    std::thread([] { EXPECT_EQ(key_action(61, 0), 0); }).join();
    int control = nv_test::x11_keycode_of(XK_Control_L);
    EXPECT_TRUE(recorder.wait_for([&](const auto &events) {
        // Event 0 is the press, and event 1 must be a release of the left Control keycode.
        return events.size() >= 2 && events[0].type == XI_RawKeyPress && events[1].type == XI_RawKeyRelease &&
               events[1].detail == control;
    }));
}

}  // namespace
