// The keyboard layout as the X server holds it: which key, without or with Shift, produces a keysym
// or a character in the current group and lock state.
#pragma once

#include <X11/XKBlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

struct xkb_desc_freer {
    void operator()(XkbDescPtr desc) const noexcept;
};
using xkb_desc_ptr = std::unique_ptr<XkbDescRec, xkb_desc_freer>;

// A key to strike and whether Shift and the third-level shift (AltGr) must be down for it to give
// what was looked up.
struct key_place {
    KeyCode keycode;
    bool shift;
    bool level3 = false;
};

struct keymap {
    xkb_desc_ptr desc;
    unsigned state = ~0u; // core state (group and locked modifiers) the index was built for
    KeyCode level3_key = 0; // the key that selects the third level (AltGr), 0 when none
    unsigned level3_mask = 0;
    std::unordered_map<KeySym, key_place> keysyms;
    std::unordered_map<char32_t, key_place> chars;
};

// Reads the server's keyboard map; the index must then be rebuilt. False when it cannot be read.
bool keymap_load(keymap &map, Display *dpy);

// Indexes what each key gives in `state`, leaving out keys `skip` accepts. Where several keys give
// the same, keys of the main block win over the keypad (whose keys send other codes to terminals
// and other shortcuts to applications), then fewer shift levels win: plain, Shift, AltGr, both.
void keymap_index(keymap &map, unsigned state, const std::function<bool(KeyCode)> &skip);

std::optional<key_place> keymap_find_char(const keymap &map, char32_t c);
std::optional<key_place> keymap_find_keysym(const keymap &map, KeySym sym);

// The keysym of the key's first group and level, NoSymbol for a key without symbols.
KeySym keymap_first_keysym(const keymap &map, KeyCode keycode);

// True when no group and level of the key has a symbol.
bool keymap_key_is_empty(const keymap &map, KeyCode keycode);

// True for a key that sets a modifier while it is held (Shift, Control, Alt, Super, AltGr), as
// opposed to a lock key.
bool keymap_is_held_modifier(const keymap &map, KeyCode keycode);
