// Key names a person writes ("ctrl+shift+t", "return", "f5", "volume-up", "é") to what a KEYBOARD
// request carries: a character or a protocol key code, and the modifier bits held around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvremote {

// Modifier bits of a KEYBOARD request.
constexpr uint32_t NR_MOD_SHIFT = 0x1;
constexpr uint32_t NR_MOD_CONTROL = 0x2;
constexpr uint32_t NR_MOD_ALT = 0x4;
constexpr uint32_t NR_MOD_META = 0x8;

struct key_stroke {
    int32_t key = 0;        // a character's code point, or a protocol key code
    uint32_t modifiers = 0; // NR_MOD_* bits
};

// Parses modifiers joined by "+" and a final key: one character (32 to 126 or 128 to U+DFFF, the
// range the server takes as characters) or a key name (case-insensitive). NR_OK, or NR_FAILED with
// the reason.
[[nodiscard]] int parse_key(std::string_view chord, key_stroke *out, std::string *error);

// The key and modifier names, for help texts.
std::string key_names();

} // namespace nvremote
