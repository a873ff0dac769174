// The wlroots backend's keymaps, without a compositor: what the text says is where the index says,
// modifiers act through the modifier map, held keys stay where they are, and a keymap refuses more
// keysyms than it has keys for.
#include <gtest/gtest.h>

#include "../../inputbridge/src/wlroots/wlr_keymap.h"

#include <memory>

namespace {

// Compiles a wlr_keymap's text with libxkbcommon, so the tests see the keymap as an xkb consumer
// would. context is declared before map, so the keymap is destroyed first and the context outlives
// it.
struct compiled {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> map{nullptr, xkb_keymap_unref};

    explicit compiled(const wlr_keymap &keymap)
    {
        // map stays null when the text does not compile, and the tests check that before calling
        // at().
        map.reset(xkb_keymap_new_from_string(context.get(), keymap.text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    xkb_keysym_t at(wlr_key_place place) const
    {
        const xkb_keysym_t *syms = nullptr;
        // Only layout 0 is looked at. A place yields its keysym only when that key and level hold
        // exactly one symbol. Any other count gives NoSymbol and so fails the comparison.
        int count = xkb_keymap_key_get_syms_by_level(map.get(), place.keycode, 0, place.level, &syms);
        return count == 1 ? syms[0] : XKB_KEY_NoSymbol;
    }
};

// The named keys every build is given: the four modifiers that the modifier test presses, Caps
// Lock, Return, Tab and a media key.
const std::vector<xkb_keysym_t> k_named = {XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Alt_L, XKB_KEY_Super_L,
                                           XKB_KEY_Caps_Lock, XKB_KEY_Return, XKB_KEY_Tab, XKB_KEY_XF86AudioMute};

// One keysym per code point. For example, U"aA" gives XKB_KEY_a and XKB_KEY_A, and a character
// without a legacy keysym gets xkb's Unicode keysym.
std::vector<xkb_keysym_t> keysyms_of(std::u32string_view text)
{
    std::vector<xkb_keysym_t> syms;
    for (char32_t c : text)
        syms.push_back(xkb_utf32_to_keysym(c));
    return syms;
}

TEST(wlroots_keymap, build_mixedCharacters_eachKeysymWhereTheIndexSays)
{
    // The test runs twice: once with the system's keyboard descriptions and once with an empty
    // reference. Placement must therefore work when no reference keys can be read.
    for (const wlr_reference &reference : {wlr_reference_load(), wlr_reference{}}) {
        // ASCII in both cases, accented Latin, CJK, an emoji beyond the Basic Multilingual Plane,
        // Cyrillic, and punctuation that includes space and both quote marks.
        auto wanted = keysyms_of(U"aAzé東京😀Жж~ \"'");
        auto keymap = wlr_keymap_build(reference, {}, k_named, wanted);
        ASSERT_TRUE(keymap);
        compiled map(*keymap);
        // The generated text is printed when it fails to compile.
        ASSERT_NE(map.map, nullptr) << keymap->text;
        // The named keys must be findable too, not only the wanted characters.
        wanted.insert(wanted.end(), k_named.begin(), k_named.end());
        for (xkb_keysym_t sym : wanted) {
            auto place = wlr_keymap_find(*keymap, sym);
            ASSERT_TRUE(place) << std::hex << sym;
            EXPECT_EQ(map.at(*place), sym) << std::hex << sym;
            EXPECT_GE(place->keycode, 9u);
            EXPECT_LE(place->keycode, 255u);
        }
    }
}

TEST(wlroots_keymap, build_usCharacters_onTheirUsKeysWithBothLevels)
{
    wlr_reference reference = wlr_reference_load();
    // Without xkb-data there are no US keys to compare against.
    if (reference.keys.empty())
        GTEST_SKIP() << "the system's keyboard descriptions (xkb-data) cannot be read";
    // Only A, " and z are asked for, yet a and apostrophe are expected too: the other level of the
    // same US key comes along with them.
    auto keymap = wlr_keymap_build(reference, {}, k_named, keysyms_of(U"A\"z"));
    ASSERT_TRUE(keymap);
    const struct {
        xkb_keysym_t sym;
        uint32_t keycode, level;
    } expected[] = {{XKB_KEY_a, 38, 0}, {XKB_KEY_A, 38, 1}, {XKB_KEY_apostrophe, 48, 0}, {XKB_KEY_quotedbl, 48, 1},
                    {XKB_KEY_z, 52, 0}, {XKB_KEY_Shift_L, 50, 0}, {XKB_KEY_Control_L, 37, 0}, {XKB_KEY_Return, 36, 0}};
    for (const auto &e : expected) {
        auto place = wlr_keymap_find(*keymap, e.sym);
        ASSERT_TRUE(place) << std::hex << e.sym;
        EXPECT_EQ(place->keycode, e.keycode) << std::hex << e.sym;
        EXPECT_EQ(place->level, e.level) << std::hex << e.sym;
    }
}

TEST(wlroots_keymap, modifierKeys_setTheirModifiersAndShiftPicksTheSecondLevel)
{
    auto keymap = wlr_keymap_build(wlr_reference_load(), {}, k_named, keysyms_of(U"aA"));
    ASSERT_TRUE(keymap);
    compiled map(*keymap);
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(map.map.get()), xkb_state_unref);
    const struct {
        xkb_keysym_t sym;
        const char *modifier;
    } modifiers[] = {{XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT}, {XKB_KEY_Control_L, XKB_MOD_NAME_CTRL},
                     {XKB_KEY_Alt_L, XKB_MOD_NAME_ALT}, {XKB_KEY_Super_L, XKB_MOD_NAME_LOGO}};
    for (const auto &m : modifiers) {
        uint32_t keycode = wlr_keymap_find(*keymap, m.sym)->keycode;
        // The mask from wlr_keysym_modifier must be the bit of the same-named modifier in the
        // compiled keymap. For example, a modifier at index 0 must have mask 1. The result is
        // dereferenced unchecked, so each of the four keys must have a modifier.
        ASSERT_EQ(wlr_keysym_modifier(m.sym)->mask, 1u << xkb_keymap_mod_get_index(map.map.get(), m.modifier));
        // Each key is released before the next one is pressed, so only one modifier is depressed
        // at a time.
        xkb_state_update_key(state.get(), keycode, XKB_KEY_DOWN);
        EXPECT_EQ(xkb_state_mod_name_is_active(state.get(), m.modifier, XKB_STATE_MODS_DEPRESSED), 1) << m.modifier;
        if (m.sym == XKB_KEY_Shift_L) {
            // With Shift held, the key that holds a must give A, its second level.
            EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), wlr_keymap_find(*keymap, XKB_KEY_a)->keycode), XKB_KEY_A);
        }
        xkb_state_update_key(state.get(), keycode, XKB_KEY_UP);
    }
    // An ordinary letter is no modifier.
    EXPECT_FALSE(wlr_keysym_modifier(XKB_KEY_a));
}

TEST(wlroots_keymap, build_heldKey_staysWhereItIs)
{
    // Keycode 38 is held with the keysym of 一 on level 0 and nothing on level 1. The build must
    // keep that key exactly as given and place a on some other key.
    const std::map<uint32_t, wlr_key_levels> pinned = {{38, {0x1004e00, XKB_KEY_NoSymbol}}};
    auto keymap = wlr_keymap_build(wlr_reference_load(), pinned, k_named, keysyms_of(U"a一"));
    ASSERT_TRUE(keymap);
    EXPECT_EQ(keymap->keys.at(38), pinned.at(38));
    EXPECT_EQ(wlr_keymap_find(*keymap, 0x1004e00)->keycode, 38u);
    EXPECT_NE(wlr_keymap_find(*keymap, XKB_KEY_a)->keycode, 38u);
}

TEST(wlroots_keymap, build_asManyKeysymsAsThereIsRoomFor_thenNone)
{
    // The number of further keysyms that fit beside the named keys. The loop fills exactly that
    // many with successive CJK ideographs from U+4E00.
    size_t room = wlr_keymap_room(k_named.size(), 0);
    std::vector<xkb_keysym_t> wanted;
    for (char32_t c = U'\u4e00'; wanted.size() < room; ++c)
        wanted.push_back(xkb_utf32_to_keysym(c));
    EXPECT_TRUE(wlr_keymap_build(wlr_reference_load(), {}, k_named, wanted));
    // One keysym past the room makes the build fail as a whole rather than drop a keysym.
    wanted.push_back(xkb_utf32_to_keysym(U'\u9fa0'));
    EXPECT_FALSE(wlr_keymap_build(wlr_reference_load(), {}, k_named, wanted));
}

} // namespace
