// The input facade on a real X server: wheel steps, buttons, keys and motion as another X client
// sees them (XInput2 raw events), and the facade's two messages.
#include "input/facade.h"

#include <gtest/gtest.h>

#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nv_log.h"
#include "x11_observer.h"

namespace {

using namespace std::chrono_literals;
using nv_test::raw_event;

struct posted {
    int type;
    int detail;
    bool operator==(const posted &) const = default;
};

std::ostream &operator<<(std::ostream &out, const posted &p)
{
    return out << "{" << p.type << ", " << p.detail << "}";
}

// The key and button events posted since the recorder was cleared.
std::vector<posted> posted_until_marker(nv_test::x11_raw_recorder &recorder)
{
    std::vector<posted> out;
    for (const raw_event &e : nv_test::x11_events_up_to_marker(recorder))
        if (e.type != XI_RawMotion)
            out.push_back({e.type, e.detail});
    return out;
}

std::vector<posted> wheel_clicks(int x_button, int count)
{
    std::vector<posted> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({XI_RawButtonPress, x_button});
        out.push_back({XI_RawButtonRelease, x_button});
    }
    return out;
}

class input_facade : public ::testing::Test {
protected:
    nv_test::log_capture log_{ZU_LOG_TRACE};
    nv_test::x11_raw_recorder recorder_;
};

TEST_F(input_facade, input_mouse_scroll_table)
{
    struct scroll_case {
        int32_t amount;
        int32_t direction;
        int32_t result;
        std::vector<posted> events;  // X buttons 4-7 are wheel up, down, left, right
        const char *message;         // the facade's line, or none
    };
    const std::vector<scroll_case> cases = {
        {5, 0, 0, wheel_clicks(4, 5), nullptr},
        {2, 1, 0, wheel_clicks(5, 2), nullptr},
        {1, 2, 0, wheel_clicks(6, 1), nullptr},
        {1, 3, 0, wheel_clicks(7, 1), nullptr},
        {0, 1, 0, {}, nullptr},
        {-4, 1, 0, {}, nullptr},
        {3, 4, -3, {}, "[ERROR] input_mouse_scroll: invalid direction 4"},
        {3, -1, -3, {}, "[ERROR] input_mouse_scroll: invalid direction -1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << ", direction " << c.direction);
        recorder_.clear();
        log_.clear();
        EXPECT_EQ(input_mouse_scroll(c.amount, c.direction), c.result);
        EXPECT_EQ(posted_until_marker(recorder_), c.events);
        std::vector<std::string> lines;
        if (c.message != nullptr)
            lines.push_back(c.message);
        EXPECT_EQ(log_.lines(), lines);
    }
}

TEST_F(input_facade, input_mouse_button_clickPressRelease_reachTheBridgeButtons)
{
    EXPECT_EQ(input_mouse_button(0, 2), 0);
    EXPECT_EQ(input_mouse_button(2, 0), 0);
    EXPECT_EQ(input_mouse_button(2, 1), 0);
    EXPECT_EQ(input_mouse_button(1, 2), 0);
    EXPECT_EQ(posted_until_marker(recorder_), (std::vector<posted>{{XI_RawButtonPress, 1},
                                                                   {XI_RawButtonRelease, 1},
                                                                   {XI_RawButtonPress, 3},
                                                                   {XI_RawButtonRelease, 3},
                                                                   {XI_RawButtonPress, 2},
                                                                   {XI_RawButtonRelease, 2}}));
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(input_facade, input_key_action_knownAndUnknownCodes)
{
    int enter = nv_test::x11_keycode_of(XK_Return);
    ASSERT_NE(enter, 0);
    EXPECT_EQ(input_key_action(261, 2), 0);
    // Codes that name no key here are rejected before anything is posted.
    EXPECT_EQ(input_key_action(41, 2), -3);
    EXPECT_EQ(input_key_action(300, 0), -3);
    EXPECT_EQ(posted_until_marker(recorder_),
              (std::vector<posted>{{XI_RawKeyPress, enter}, {XI_RawKeyRelease, enter}}));
}

TEST_F(input_facade, input_mouse_move_isRelative)
{
    ASSERT_EQ(input_mouse_move(0, 0), 0);
    auto before = nv_test::x11_pointer_position();
    ASSERT_EQ(input_mouse_move(-7, 9), 0);
    nv_test::x11_point expected{before.x - 7, before.y + 9};
    EXPECT_TRUE(nv_test::wait_until([&] { return nv_test::x11_pointer_position() == expected; }, 5s));
}

// Without an X server the bridge has no simulator: every result comes back unchanged, and the
// scroll stops at its first step with its message.
TEST_F(input_facade, noInputSimulator_bridgeErrorsPassThrough)
{
    std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":4242", 1);
    std::thread([] {
        EXPECT_EQ(input_mouse_move(1, 1), -1);
        EXPECT_EQ(input_mouse_button(0, 2), -1);
        EXPECT_EQ(input_key_action(261, 2), -1);
        EXPECT_EQ(input_mouse_scroll(5, 0), -1);
    }).join();
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"[ERROR] input_mouse_scroll failed at step 1/5: -1"});
}

}  // namespace
