// The virtual keyboard's own keymaps. A virtual keyboard brings its keymap with it, so the bridge
// writes one per text holding exactly what the text needs: the named keys (modifiers, Return, the
// arrows...) and the text's characters. Every character is then typed exactly, whatever layout the
// user's own keyboard has. Keys sit where a US keyboard has them, so that programs which read key
// codes (shortcuts, games) see what a physical keyboard sends; a character a US keyboard lacks gets a
// key of its own that nothing else uses in that keymap.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A key's place: its X keycode (evdev + 8) and level (0 plain, 1 with Shift).
struct wlr_key_place {
    uint32_t keycode;
    uint32_t level;
};

// A key's symbols by level: one or two levels, 0 for none.
using wlr_key_levels = std::array<xkb_keysym_t, 2>;

// The keys of a US (pc105) keyboard by keycode, from the system's keyboard descriptions; empty where
// they cannot be read (the keymap then places every key on a free code).
struct wlr_reference {
    std::map<uint32_t, wlr_key_levels> keys;
    std::unordered_map<xkb_keysym_t, wlr_key_place> places;
};

wlr_reference wlr_reference_load();

struct wlr_keymap {
    std::string text; // xkb text, as the compositor takes it
    std::map<uint32_t, wlr_key_levels> keys;
    std::unordered_map<xkb_keysym_t, wlr_key_place> places; // the lowest level and key first
};

// How many keysyms besides `named` and `pinned` a keymap is sure to hold (each takes at most a key).
size_t wlr_keymap_room(size_t named, size_t pinned);

// A keymap holding the `pinned` keys where they are (keys held down), the `named` keysyms, then the
// `wanted` ones, in that order of claim; nothing when they need more keys than there are.
std::optional<wlr_keymap> wlr_keymap_build(const wlr_reference &reference,
                                           const std::map<uint32_t, wlr_key_levels> &pinned,
                                           const std::vector<xkb_keysym_t> &named,
                                           const std::vector<xkb_keysym_t> &wanted);

// Where the keysym sits in the keymap.
std::optional<wlr_key_place> wlr_keymap_find(const wlr_keymap &keymap, xkb_keysym_t sym);

// The real modifier a modifier keysym sets or locks in every keymap written here (Shift, Lock,
// Control, Mod1 for Alt and Meta, Mod4 for Super): its name, and its bit in a modifier mask.
struct wlr_modifier {
    const char *name;
    uint32_t mask;
};
std::optional<wlr_modifier> wlr_keysym_modifier(xkb_keysym_t sym);
constexpr uint32_t k_wlr_lock_mask = 1u << 1;
