// The keyboard layout in use: which virtual key, without or with Shift, produces a character.
#pragma once

#include "backend.h"

// Looks the character up in the current input source's layout, over virtual key codes 0 to 127,
// unshifted keys first, then shifted ones, lowest code first. Nothing when no key produces it as a
// single UTF-16 unit, or when the layout cannot be read.
std::optional<layout_key> layout_find_character(char32_t c);
