// Keyboard mapping: the ZU key code table, the US-layout character tables, and on a real X server
// the exact key sequences of keyboard_char and keyboard_function_key (XInput2 raw events) and the
// modifiers a focused application sees with the character.
#include "input/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <map>
#include <memory>
#include <vector>

#include "nv_process.h"
#include "x11_editor.h"
#include "x11_layout.h"
#include "x11_observer.h"
#include "x11_text_field.h"

namespace {

using nv_test::raw_event;

// ---- ZU key codes ----

// Runs of consecutive ZU key codes and the bridge key codes they give.
const std::map<uint32_t, std::vector<uint32_t>> k_code_runs = {
    {0xE000, {123}},
    {0xE200, {272, 61, 40, 187, 41}},
    {0xE210, {178, 265, 174, 259, 177, 263}},
    {0xE220, {43, 277, 261, 85, 163, 79}},
    {0xE230, {154, 83, 251, 250, 175, 279, 262, 81}},
    {0xE240, {56, 202, 268, 255, 252}},
    {0xE260, {48, 50, 52, 54, 53, 49, 51}},
    {0xE270, {182, 184, 186, 183, 282, 281, 283}},
    {0xE280, {169, 170, 167, 168}},
    {0xE300, {88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
              110, 111}},
    {0xE400, {203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 190, 39, 271, 276, 78, 80}},
};

std::map<uint32_t, uint32_t> known_codes()
{
    std::map<uint32_t, uint32_t> out;
    for (const auto &[first, keys] : k_code_runs)
        for (size_t i = 0; i < keys.size(); ++i)
            out[first + static_cast<uint32_t>(i)] = keys[i];
    return out;
}

TEST(ckey_from_protocol, everyCode_knownOnesGiveTheirKey_gapsAndOthersNone)
{
    auto known = known_codes();
    ASSERT_EQ(known.size(), 89u);
    std::vector<uint32_t> codes;
    for (uint32_t code = 0; code <= 0x1FFFF; ++code)
        codes.push_back(code);
    for (uint32_t code : {0x10FFFFu, 0xFFFFE222u, 0xFFFFFFFFu})
        codes.push_back(code);
    for (uint32_t code : codes) {
        uint32_t key = 0xDEAD;
        bool found = ckey_from_protocol(code, &key);
        auto it = known.find(code);
        ASSERT_EQ(found, it != known.end()) << std::hex << "0x" << code;
        ASSERT_EQ(key, found ? it->second : 0xDEAD) << std::hex << "0x" << code;
    }
}

TEST(ckey_from_protocol, examplesAndNullPointer)
{
    uint32_t key = 0;
    EXPECT_TRUE(ckey_from_protocol(0xE222, &key));
    EXPECT_EQ(key, 261u);
    EXPECT_TRUE(ckey_from_protocol(0xE30B, &key));
    EXPECT_EQ(key, 99u);
    EXPECT_TRUE(ckey_from_protocol(0xE405, &key));
    EXPECT_EQ(key, 208u);
    EXPECT_FALSE(ckey_from_protocol(0xE205, &key));
    EXPECT_FALSE(ckey_from_protocol(0xE500, &key));
    EXPECT_FALSE(ckey_from_protocol(0xE222, nullptr));
}

// ---- character tables ----

TEST(map_char_to_platform_macos, usLayoutVirtualKeysAndShift)
{
    struct row {
        char c;
        int32_t key;
        bool shift;
    };
    const std::vector<row> rows = {
        {'a', 0, false}, {'A', 0, true},  {'b', 11, false}, {'m', 46, false}, {'1', 18, false}, {'!', 18, true},
        {'0', 29, false}, {')', 29, true}, {'=', 24, false}, {'+', 24, true}, {'?', 44, true}, {'/', 44, false},
        {'"', 39, true}, {'`', 50, false}, {'~', 50, true}, {' ', 49, false}, {'\\', 42, false}, {'|', 42, true},
    };
    for (const row &r : rows) {
        int32_t key = -1;
        bool shift = !r.shift;
        EXPECT_TRUE(map_char_to_platform_macos(static_cast<unsigned char>(r.c), &key, &shift)) << r.c;
        EXPECT_EQ(key, r.key) << r.c;
        EXPECT_EQ(shift, r.shift) << r.c;
    }
}

TEST(map_char_to_platform, everyPrintableCharacter_bothTablesAgreeOnShift)
{
    int shifted = 0;
    for (uint32_t c = 32; c <= 126; ++c) {
        int32_t mac = -1, x11 = -1, chosen = -1;
        bool mac_shift = false, x11_shift = false, chosen_shift = false;
        ASSERT_TRUE(map_char_to_platform_macos(c, &mac, &mac_shift)) << c;
        ASSERT_TRUE(map_char_to_platform_linux(c, &x11, &x11_shift)) << c;
        ASSERT_EQ(map_char_to_platform(c, &chosen, &chosen_shift), 0) << c;
        EXPECT_EQ(mac_shift, x11_shift) << c;
        EXPECT_EQ(chosen, x11) << c;
        EXPECT_EQ(chosen_shift, x11_shift) << c;
        shifted += mac_shift ? 1 : 0;
    }
    EXPECT_EQ(shifted, 47);  // 26 capitals and 21 shifted symbols
}

TEST(map_char_to_platform, outsideTheTable_flagClearedNothingFound)
{
    for (uint32_t c : {0u, 31u, 127u, 128u, 0xE9u, 0xD800u, 0x10000u}) {
        int32_t key = 77;
        bool shift = true;
        EXPECT_FALSE(map_char_to_platform_macos(c, &key, &shift)) << c;
        EXPECT_FALSE(shift) << c;
        shift = true;
        EXPECT_EQ(map_char_to_platform(c, &key, &shift), -5) << c;
        EXPECT_FALSE(shift) << c;
        EXPECT_EQ(key, 77) << c;
    }
    int32_t key = 77;
    bool shift = true;
    EXPECT_FALSE(map_char_to_platform_macos('a', nullptr, &shift));
    EXPECT_FALSE(map_char_to_platform_linux('a', &key, nullptr));
    EXPECT_TRUE(shift);
    EXPECT_EQ(key, 77);
}

// The Linux table names, for each character, the X keycode that types it on the US layout.
TEST(map_char_to_platform_linux, keycodesTypeTheirCharactersOnTheUsLayout)
{
    nv_test::x11_layout us("us");
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(dpy);
    for (uint32_t c = 32; c <= 126; ++c) {
        int32_t keycode = 0;
        bool shift = false;
        ASSERT_TRUE(map_char_to_platform_linux(c, &keycode, &shift));
        KeySym sym = XkbKeycodeToKeysym(dpy.get(), static_cast<KeyCode>(keycode), 0, shift ? 1 : 0);
        // Latin-1 keysyms are the code points.
        EXPECT_EQ(sym, c) << "'" << static_cast<char>(c) << "' on keycode " << keycode;
    }
}

// ---- key sequences on the display ----

struct key_event {
    bool down;
    int keycode;
    bool operator==(const key_event &) const = default;
};

std::ostream &operator<<(std::ostream &out, const key_event &e)
{
    return out << (e.down ? "down " : "up ") << e.keycode;
}

int keycode(unsigned long keysym)
{
    return nv_test::x11_keycode_of(keysym);
}

class keyboard_sequence : public ::testing::Test {
protected:
    // The key events posted since the last call.
    std::vector<key_event> keys_until_marker()
    {
        std::vector<key_event> out;
        for (const raw_event &e : nv_test::x11_events_up_to_marker(recorder_))
            if (e.type == XI_RawKeyPress || e.type == XI_RawKeyRelease)
                out.push_back({e.type == XI_RawKeyPress, e.detail});
        recorder_.clear();
        return out;
    }

    nv_test::x11_raw_recorder recorder_;
    const int shift_ = keycode(XK_Shift_L), ctrl_ = keycode(XK_Control_L), alt_ = keycode(XK_Alt_L),
              meta_ = keycode(XK_Super_L);
};

std::vector<key_event> click(int k)
{
    return {{true, k}, {false, k}};
}

struct typed {
    uint32_t character;  // a Latin-1 character, which is also its keysym
    uint32_t modifiers;  // only ZU_MOD_CONTROL is compared
};

// What an application reads from the first `count` presses of non-modifier keys the editor got:
// each key's keysym at the Shift level of its state, in the current layout, and Control.
std::vector<typed> characters_seen(const nv_test::x11_editor &editor, Display *dpy, size_t count)
{
    std::vector<typed> out;
    nv_test::wait_until([&] {
        out.clear();
        for (const auto &press : editor.key_presses()) {
            KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(press.keycode), 0, (press.state & ShiftMask) ? 1 : 0);
            if (!IsModifierKey(sym))
                out.push_back({static_cast<uint32_t>(sym), (press.state & ControlMask) ? ZU_MOD_CONTROL : 0u});
        }
        return out.size() >= count;
    }, std::chrono::seconds(5));
    return out;
}

std::vector<key_event> around(std::vector<int> held, std::vector<key_event> inner)
{
    std::vector<key_event> out;
    for (int k : held)
        out.push_back({true, k});
    out.insert(out.end(), inner.begin(), inner.end());
    for (auto k = held.rbegin(); k != held.rend(); ++k)
        out.push_back({false, *k});
    return out;
}

// Exact event order: modifiers down in order Shift, Control, Alt, Meta, the key, then up in reverse.
TEST_F(keyboard_sequence, sequences_table)
{
    enum { chr, function_key };
    struct sequence_case {
        const char *what;
        int kind;
        uint32_t code;
        uint32_t modifiers;
        int32_t op;
        int32_t result;
        std::vector<key_event> events;
    };
    const int a = 38;
    const std::vector<sequence_case> cases = {
        {"a", chr, 'a', 0, 2, 0, click(a)},
        {"A: Shift added", chr, 'A', 0, 2, 0, around({shift_}, click(a))},
        {"A with the Shift bit: one Shift", chr, 'A', ZU_MOD_SHIFT, 2, 0, around({shift_}, click(a))},
        {"a with all four, in order", chr, 'a', 0xF, 2, 0, around({shift_, ctrl_, alt_, meta_}, click(a))},
        {"A with Control: Control, then Shift", chr, 'A', ZU_MOD_CONTROL, 2, 0, around({ctrl_, shift_}, click(a))},
        {"unknown bits are ignored", chr, 'a', 0xF0, 2, 0, click(a)},
        {"? with Control, pressed: the key stays down", chr, '?', ZU_MOD_CONTROL, 0, 0,
         {{true, ctrl_}, {true, shift_}, {true, 61}, {false, shift_}, {false, ctrl_}}},
        {"release of ?", chr, '?', 0, 1, 0, around({shift_}, {{false, 61}})},
        {"Return with Control", function_key, 261, ZU_MOD_CONTROL, 2, 0, around({ctrl_}, click(keycode(XK_Return)))},
        {"F1 with Alt and Meta", function_key, 88, ZU_MOD_ALT | ZU_MOD_META, 2, 0,
         around({alt_, meta_}, click(keycode(XK_F1)))},
        {"no key here: Shift around it all the same", function_key, 41, ZU_MOD_SHIFT, 2, -3, around({shift_}, {})},
        {"F21: no key", function_key, 108, 0, 2, -3, {}},
        {"no Shift of its own for a letter key", function_key, 10, 0, 2, 0, click(a)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t r = c.kind == chr ? keyboard_char(c.code, c.modifiers, c.op)
                                  : keyboard_function_key(c.code, c.modifiers, c.op);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(keys_until_marker(), c.events);
    }
}

// A character no key of the layout types goes through a borrowed key, with the request's modifiers
// held around it like any other character.
TEST_F(keyboard_sequence, keyboard_char_outsideTheLayout_borrowedKeyWithTheModifiers)
{
    nv_test::x11_text_field field;
    EXPECT_EQ(keyboard_char(0xE9, ZU_MOD_META, 2), 0);  // é: no key on the US layout
    EXPECT_EQ(keyboard_char(0x436, ZU_MOD_ALT, 2), 0);  // ж
    EXPECT_TRUE(field.wait_for("éж")) << field.text();
    auto events = keys_until_marker();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events, (std::vector<key_event>{{true, meta_}, {true, events[1].keycode}, {false, events[1].keycode},
                                               {false, meta_}, {true, alt_}, {true, events[5].keycode},
                                               {false, events[5].keycode}, {false, alt_}}));
    // Not a Unicode scalar value: rejected, nothing posted.
    EXPECT_EQ(keyboard_char(0xD800, 0, 2), -3);
    EXPECT_EQ(keyboard_char(0xDFFF, ZU_MOD_SHIFT, 2), -3);
    EXPECT_EQ(keys_until_marker(), std::vector<key_event>{});
}

// Shortcuts on any character reach the application as that character with Control: on the key that
// types it in the layout in use (a Cyrillic letter on ru, AltGr brackets on de and fr), on the main
// block rather than the keypad (whose keys terminals and shortcuts read as other keys), never on a
// key that means something else there (a dead key on fr, a letter on de).
TEST(keyboard_char_layouts, shortcutsKeepControlOnTheKeyThatTypesTheCharacter)
{
    struct shortcut_case {
        const char *layout;
        uint32_t character;
        KeySym seen;  // the keysym the application reads
    };
    const std::vector<shortcut_case> cases = {
        {"ru", 0x44F, XK_Cyrillic_ya}, {"ru", 0x42F, XK_Cyrillic_YA},  {"us", '/', XK_slash},
        {"us", '*', XK_asterisk},      {"us", '+', XK_plus},           {"us", '-', XK_minus},
        {"de", '/', XK_slash},         {"de", '*', XK_asterisk},       {"de", '[', XK_bracketleft},
        {"de", ']', XK_bracketright},  {"fr", '[', XK_bracketleft},    {"fr", '/', XK_slash},
        {"fr", '*', XK_asterisk},      {"fr", '-', XK_minus},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " U+" << std::hex << c.character);
        nv_test::x11_layout in_use(c.layout);
        std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
        ASSERT_TRUE(dpy);
        nv_test::x11_editor editor;
        ASSERT_EQ(keyboard_char(c.character, ZU_MOD_CONTROL, 2), 0);
        ASSERT_TRUE(editor.wait_for_key_presses(1));
        KeySym sym = NoSymbol;
        ASSERT_TRUE(nv_test::wait_until([&] {
            for (const auto &press : editor.key_presses()) {
                unsigned mods = 0;
                XkbLookupKeySym(dpy.get(), static_cast<KeyCode>(press.keycode), press.state, &mods, &sym);
                if (!IsModifierKey(sym)) {
                    EXPECT_NE(press.state & ControlMask, 0u);
                    return true;
                }
            }
            return false;
        }));
        EXPECT_EQ(sym, c.seen);
    }
}

// A phone sends the character its user sees: it is struck where the layout in use has it, with the
// request's modifiers, so a shortcut reaches the application as that character too.
TEST_F(keyboard_sequence, keyboard_char_otherLayouts_applicationSeesTheSentCharacter)
{
    const std::vector<typed> sends = {{'z', 0}, {'z', ZU_MOD_CONTROL}, {'a', ZU_MOD_CONTROL}, {'?', 0}, {'m', 0},
                                     {'Z', ZU_MOD_CONTROL}, {0xE9, 0}};
    for (const char *layout : {"de", "fr"}) {
        SCOPED_TRACE(layout);
        nv_test::x11_layout in_use(layout);
        // A connection of its own per layout: Xlib keeps the map it read first.
        std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
        ASSERT_TRUE(dpy);
        nv_test::x11_editor editor;
        for (const typed &s : sends)
            EXPECT_EQ(keyboard_char(s.character, s.modifiers, 2), 0);
        // What the application reads: the keysym of each non-modifier key at its Shift level.
        std::vector<typed> seen = characters_seen(editor, dpy.get(), sends.size());
        ASSERT_EQ(seen.size(), sends.size());
        for (size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(seen[i].character, sends[i].character) << "send " << i;
            EXPECT_EQ(seen[i].modifiers & ZU_MOD_CONTROL, sends[i].modifiers & ZU_MOD_CONTROL) << "send " << i;
        }
        keys_until_marker();
    }
}

// Every known ZU key code through keyboard_function_key: a key of this platform is clicked (one
// keycode down and up), any other is rejected with nothing posted.
TEST_F(keyboard_sequence, everyKnownCode_clicksOneKeyOrIsRejected)
{
    for (const auto &[code, key] : known_codes()) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << code);
        int32_t r = keyboard_function_key(key, 0, 2);
        auto events = keys_until_marker();
        if (r == 0) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events, click(events[0].keycode));
        } else {
            EXPECT_EQ(r, -3);
            EXPECT_EQ(events, std::vector<key_event>{});
        }
        if (key == 56 && r == 0) {  // Caps Lock locks: unlock it again
            EXPECT_EQ(keyboard_function_key(key, 0, 2), 0);
            keys_until_marker();
        }
    }
    // Insert is a key on X11, unlike on macOS.
    EXPECT_EQ(keyboard_function_key(163, 0, 2), 0);
    EXPECT_EQ(keys_until_marker(), click(keycode(XK_Insert)));
}

// What a focused application sees: the character's key press carries exactly the requested
// modifiers (plus Shift where the character needs it), for every combination of the four.
TEST(keyboard_char_application, everyModifierCombination_reachesTheApplicationExactly)
{
    nv_test::x11_editor editor;
    auto state_of = [](uint32_t modifiers) {
        unsigned s = 0;
        s |= (modifiers & ZU_MOD_SHIFT) != 0 ? ShiftMask : 0;
        s |= (modifiers & ZU_MOD_CONTROL) != 0 ? ControlMask : 0;
        s |= (modifiers & ZU_MOD_ALT) != 0 ? Mod1Mask : 0;   // Alt
        s |= (modifiers & ZU_MOD_META) != 0 ? Mod4Mask : 0;  // Super
        return s;
    };
    struct typed {
        uint32_t c;
        int keycode;
        uint32_t implied;  // modifiers the character needs
    };
    for (typed t : {typed{'a', 38, 0}, typed{'A', 38, ZU_MOD_SHIFT}, typed{'?', 61, ZU_MOD_SHIFT}}) {
        for (uint32_t modifiers = 0; modifiers <= 0xF; ++modifiers) {
            SCOPED_TRACE(testing::Message() << static_cast<char>(t.c) << " with modifiers " << modifiers);
            uint32_t all = modifiers | t.implied;
            size_t before = editor.key_presses().size();
            size_t presses = static_cast<size_t>(__builtin_popcount(all)) + 1;
            ASSERT_EQ(keyboard_char(t.c, modifiers, 2), 0);
            ASSERT_TRUE(editor.wait_for_key_presses(before + presses));
            auto recorded = editor.key_presses();
            const auto &last = recorded[before + presses - 1];
            EXPECT_EQ(last.keycode, t.keycode);
            EXPECT_EQ(last.state & 0xFF, state_of(all));
        }
    }
}

}  // namespace
