// Keyboard requests of clients as key events: protocol (ZU) key codes, characters on the keys of the
// layout in use, and up to four modifiers held around the key. Runs on the input thread.
#pragma once

#include <cstdint>

// Modifier bits of a keyboard request; pressed in this order, released in the reverse one.
enum zu_modifier : uint32_t {
    ZU_MOD_SHIFT = 0x1,
    ZU_MOD_CONTROL = 0x2,
    ZU_MOD_ALT = 0x4,
    ZU_MOD_META = 0x8,
};

// Bridge key codes of the modifier keys (the input facade's key codes).
enum zu_bridge_modifier_key : uint32_t {
    ZU_BRIDGE_KEY_SHIFT = 272,
    ZU_BRIDGE_KEY_CONTROL = 61,
    ZU_BRIDGE_KEY_ALT = 40,
    ZU_BRIDGE_KEY_META = 187,
};

// The bridge key code of a ZU key code (0xE000 upward; 89 codes are known). True and *key set for a
// known code; false, nothing written, for any other code or a null pointer.
[[nodiscard]] bool ckey_from_protocol(uint32_t code, uint32_t *key);

// Types one character with the modifiers held around it; `op` (0 press, 1 release, 2 click) is the
// direction of the character's key only. Any character is struck on the key that produces it in
// the current layout and group, main-block keys before keypad keys (Shift added when the character
// needs it, AltGr for one on the third level); when the layout lacks it, a shortcut (Control, Alt
// or Meta held) on printable ASCII uses the US-layout key table and anything else the character
// itself (a key the bridge borrows for it), modifiers held all the same. Pauses 10 ms after each
// event, under the keyboard lock.
// The character key's bridge result: 0, -1, or -3 for a value that is not a Unicode scalar value.
[[nodiscard]] int32_t keyboard_char(uint32_t character, uint32_t modifiers, int32_t op);

// Presses one bridge key code with the modifiers held around it, as keyboard_char does.
// The key's result from input_key_action (-3 for a code that names no key here).
[[nodiscard]] int32_t keyboard_function_key(uint32_t key, uint32_t modifiers, int32_t op);

// The key that types a printable ASCII character (32-126) on the US layout, in one platform's key
// codes, and whether it needs Shift. True with both outputs set when the character is in the table.
// False for a null output (nothing written); else *needs_shift is cleared first in every case.
[[nodiscard]] bool map_char_to_platform_macos(uint32_t character, int32_t *virtual_key, bool *needs_shift);
[[nodiscard]] bool map_char_to_platform_linux(uint32_t character, int32_t *keycode, bool *needs_shift);

// The table of the platform this server runs on (macOS virtual key codes, X keycodes on Linux):
// 0 when the character is in it, -5 when not.
[[nodiscard]] int32_t map_char_to_platform(uint32_t character, int32_t *key, bool *needs_shift);
