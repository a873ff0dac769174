// Bridge codes every backend shares: directions, buttons, character keys, clicks and text breaks.
#include "input_codes.h"

#include <array>

namespace {

// Codes 0 to 2 are left, middle and right. Codes 3 and 4 are left and right again, and 5 to 8 are
// the four wheel directions.
constexpr std::array<button, 9> k_buttons = {button::left,       button::middle,    button::right,
                                             button::left,       button::right,     button::wheel_up,
                                             button::wheel_down, button::wheel_left, button::wheel_right};

// The code is the index, and the NUL is not a key, so there are 36 keys. For example, code 10
// gives 'a'.
constexpr char k_character_keys[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int button_slot(button b)
{
    // Every button other than left and middle shares slot 2 with right.
    return b == button::left ? 0 : b == button::middle ? 1 : 2;
}

} // namespace

std::optional<direction> direction_from_code(int32_t code)
{
    switch (code) {
    case 0:
        return direction::press;
    case 1:
        return direction::release;
    case 2:
        return direction::click;
    default:
        return std::nullopt;
    }
}

std::optional<button> button_from_code(uint32_t code)
{
    if (code >= k_buttons.size())
        return std::nullopt;
    return k_buttons[code];
}

bool button_is_wheel(button b)
{
    // This relies on the enum order, where every wheel value comes after right.
    return b >= button::wheel_up;
}

char32_t key_code_character(uint32_t code)
{
    return code < sizeof k_character_keys - 1 ? static_cast<char32_t>(k_character_keys[code]) : U'\0';
}

int click_press(click_counter &clicks, button b, std::chrono::steady_clock::time_point now,
                std::chrono::milliseconds interval)
{
    int slot = button_slot(b);
    // A count of 0 always starts at 1, whatever the time. For example, with a 400 ms interval,
    // presses at 0, 300 and 800 ms give 1, 2, 1, because 800 − 300 = 500 is not under 400.
    bool again = clicks.count[slot] > 0 && now - clicks.last_press[slot] < interval;
    clicks.count[slot] = again ? clicks.count[slot] + 1 : 1;
    clicks.last_press[slot] = now;
    return clicks.count[slot];
}

int click_current(const click_counter &clicks, button b)
{
    return clicks.count[button_slot(b)];
}

// For example, "a\r\nb\rc" becomes "a\nb\nc". A lone LF is copied as it is.
std::u32string text_with_line_breaks(std::u32string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U'\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back(U'\n');
        if (i + 1 < text.size() && text[i + 1] == U'\n')
            ++i;
    }
    return out;
}
