// Text entry on macOS: key events that carry the characters themselves, so any character reaches
// the focused application whatever the layout, and nothing is borrowed.
#include "macos_simulator.h"

#include "text_stop.h"

namespace {

// The UTF-16 form of one character: one unit, or a surrogate pair.
std::u16string utf16_of(char32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, static_cast<char16_t>(c));
    c -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// Tab and line breaks go as the keys themselves: a text field takes a Tab or Return key, while
// the character alone is not always read as one.
int type_one(macos_simulator &sim, char32_t c)
{
    if (c == U'\t' || c == U'\n') {
        CGKeyCode key = c == U'\t' ? k_vk_tab : k_vk_return;
        return post_key_event(sim, key, true, 0) == 0 ? post_key_event(sim, key, false, 0) : -1;
    }
    return simulator_stroke_character(sim, c, direction::click, 0);
}

} // namespace

// Applications read a key event's text reliably when it is one character, so each character goes
// in its own down and up events.
int simulator_stroke_character(macos_simulator &sim, char32_t c, direction dir, CGEventFlags flags)
{
    std::u16string chars = utf16_of(c);
    int result = dir == direction::release ? 0 : post_key_event(sim, 0, true, flags, chars);
    if (result == 0 && dir != direction::press)
        result = post_key_event(sim, 0, false, flags, chars);
    return result;
}

// Text events carry no modifier: the ones held through the simulator do not change the text.
int macos_simulator::text(std::u32string_view text, std::string &error)
{
    for (char32_t c : text) {
        if (text_stop_requested()) {
            error = "stopped";
            return -1;
        }
        if (type_one(*this, c) != 0) {
            error = "CGEventCreateKeyboardEvent failed";
            return -1;
        }
    }
    return 0;
}

// Every character is typed at once: none waits for a key.
bool macos_simulator::text_fits(std::u32string_view)
{
    return true;
}
