// Bridge codes every backend shares: directions, buttons, character keys, clicks and text breaks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

enum class direction { press, release, click };

enum class button { left, middle, right, wheel_up, wheel_down, wheel_left, wheel_right };

// 0 press, 1 release, 2 click; nothing for any other value.
std::optional<direction> direction_from_code(int32_t code);

// The nine-entry button table; nothing for a code above 8.
std::optional<button> button_from_code(uint32_t code);

bool button_is_wheel(button b);

// The character of a character key (0-9 the digits, 10-35 the letters a-z), else U+0000.
char32_t key_code_character(uint32_t code);

// Click counting per button (left, middle, right): a press within the double-click interval of the
// previous press of the same button counts one more, else the count starts again at 1.
struct click_counter {
    std::chrono::steady_clock::time_point last_press[3]{};
    int count[3]{};
};

// Records a press of `b` at `now` and returns its click count.
int click_press(click_counter &clicks, button b, std::chrono::steady_clock::time_point now,
                std::chrono::milliseconds interval);

// The count of the button's latest press (0 before any press).
int click_current(const click_counter &clicks, button b);

// CR LF, a lone CR and a lone LF each become one LF, the line break a backend types as Return.
std::u32string text_with_line_breaks(std::u32string_view text);
