// The keysym that types a character of a text on Wayland: a tab and a line break are the Tab and
// Return keys, as the text's receiver expects them; NoSymbol for a character no keysym stands for.
#pragma once

#include <xkbcommon/xkbcommon.h>

inline xkb_keysym_t text_keysym(char32_t c)
{
    return c == U'\t' ? XKB_KEY_Tab : c == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
}
