// The bridge's shared codes, without a display: the button table and click counting.
#include <gtest/gtest.h>

#include "../../inputbridge/src/input_codes.h"

namespace {

using namespace std::chrono_literals;
using clock_point = std::chrono::steady_clock::time_point;

// Codes 0 to 8 each give a button, and codes 3 and 4 give left and right again, the same buttons
// as codes 0 and 2. Code 9, the first past the table, gives nullopt.
TEST(inputbridge_codes, button_from_code_nineEntriesThenNothing)
{
    const std::optional<button> expected[] = {button::left,     button::middle,     button::right,
                                              button::left,     button::right,      button::wheel_up,
                                              button::wheel_down, button::wheel_left, button::wheel_right};
    for (uint32_t code = 0; code < 9; ++code)
        EXPECT_EQ(button_from_code(code), expected[code]) << code;
    EXPECT_EQ(button_from_code(9), std::nullopt);
}

TEST(inputbridge_codes, click_press_withinInterval_countsUpPerButton)
{
    click_counter clicks;
    // A default time point is the clock's epoch. Only the gaps between presses matter here.
    clock_point t0{};
    // Trace with a 400 ms interval. Left at 1 s counts 1. Left at 1.3 s counts 2. Right at 1.35 s
    // starts its own count at 1. Left at 1.6 s counts 3, because the previous left press was 300
    // ms earlier, even though the first one was 600 ms earlier.
    EXPECT_EQ(click_press(clicks, button::left, t0 + 1s, 400ms), 1);
    EXPECT_EQ(click_press(clicks, button::left, t0 + 1s + 300ms, 400ms), 2);
    EXPECT_EQ(click_press(clicks, button::right, t0 + 1s + 350ms, 400ms), 1);
    EXPECT_EQ(click_press(clicks, button::left, t0 + 1s + 600ms, 400ms), 3);
    EXPECT_EQ(click_current(clicks, button::left), 3);
    // A pause as long as the interval starts again.
    EXPECT_EQ(click_press(clicks, button::left, t0 + 2s, 400ms), 1);
    // A button that was never pressed reads 0.
    EXPECT_EQ(click_current(clicks, button::middle), 0);
}

}  // namespace
