// The input bridge's pointer half on a real X server: motion, drags, buttons and wheel steps as
// another X client sees them (XInput2 raw events, the pointer position).
#include "inputbridge.h"

#include <gtest/gtest.h>

#include "nv_process.h"
#include "x11_observer.h"

#include <X11/extensions/XInput2.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

using nv_test::raw_event;
using nv_test::x11_point;
using nv_test::x11_pointer_position;

// This is true when any event has this type and detail. Their order is ignored.
bool has(const std::vector<raw_event> &events, int type, int detail)
{
    for (const raw_event &e : events)
        if (e.type == type && e.detail == detail)
            return true;
    return false;
}

// Waits until the pointer is at `where`.
bool pointer_reaches(x11_point where)
{
    // The position is polled until it matches or 5 seconds pass.
    return nv_test::wait_until([&] { return x11_pointer_position() == where; }, 5s);
}

TEST(inputbridge_pointer, move_mouse_absoluteThenRelative_pointerFollows)
{
    // An absolute move to (100, 200) followed by a relative move of (-30, 45) leaves the pointer
    // at (70, 245).
    ASSERT_EQ(move_mouse(100, 200, 0), 0);
    EXPECT_TRUE(pointer_reaches({100, 200}));
    ASSERT_EQ(move_mouse(-30, 45, 1), 0);
    EXPECT_TRUE(pointer_reaches({70, 245}));
    // Only the low byte of the mode says relative: 0x101 is relative, 0x100 absolute.
    ASSERT_EQ(move_mouse(5, 5, 0x101), 0);
    // (70, 245) moved by (5, 5) gives (75, 250).
    EXPECT_TRUE(pointer_reaches({75, 250}));
    ASSERT_EQ(move_mouse(300, 400, 0x100), 0);
    EXPECT_TRUE(pointer_reaches({300, 400}));
}

TEST(inputbridge_pointer, move_mouse_relative_rawMotionCarriesTheDelta)
{
    ASSERT_EQ(move_mouse(500, 500, 0), 0);
    // The start is waited for before the recorder exists, so it records only the relative move.
    ASSERT_TRUE(pointer_reaches({500, 500}));
    nv_test::x11_raw_recorder recorder;
    ASSERT_EQ(move_mouse(10, -7, 1), 0);
    auto events = recorder.wait_count(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, XI_RawMotion);
    // The raw motion carries the requested delta unchanged.
    EXPECT_EQ(events[0].dx, 10);
    EXPECT_EQ(events[0].dy, -7);
}

TEST(inputbridge_pointer, drag_leftHeldWhileMoving_pressMotionRelease)
{
    ASSERT_EQ(move_mouse(400, 300, 0), 0);
    ASSERT_TRUE(pointer_reaches({400, 300}));
    nv_test::x11_raw_recorder recorder;
    // Code 0 pressed is X button 1. A relative move of 10 follows, and then the release. The
    // recorder must see press, motion and release in that order, and the pointer ends 10 pixels to
    // the right.
    ASSERT_EQ(mouse_button(0, 0), 0);
    ASSERT_EQ(move_mouse(10, 0, 1), 0);
    ASSERT_EQ(mouse_button(0, 1), 0);
    auto events = recorder.wait_count(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, XI_RawButtonPress);
    EXPECT_EQ(events[0].detail, 1);
    EXPECT_EQ(events[1].type, XI_RawMotion);
    EXPECT_EQ(events[1].dx, 10);
    EXPECT_EQ(events[2].type, XI_RawButtonRelease);
    EXPECT_TRUE(pointer_reaches({410, 300}));
}

struct button_case {
    uint32_t code;
    int x_button;
};

TEST(inputbridge_pointer, mouse_button_everyCodeAndDirection_postsItsXButton)
{
    // Codes 0, 1 and 2 post X buttons 1, 2 and 3. Codes 3 and 4 post buttons 1 and 3 again,
    // matching the left and right they share in the code table.
    const button_case cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 1}, {4, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        nv_test::x11_raw_recorder recorder;
        ASSERT_EQ(mouse_button(c.code, 0), 0);
        ASSERT_EQ(mouse_button(c.code, 1), 0);
        ASSERT_EQ(mouse_button(c.code, 2), 0);
        auto events = recorder.wait_count(4);
        ASSERT_EQ(events.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(events[i].type, i % 2 == 0 ? XI_RawButtonPress : XI_RawButtonRelease);
            EXPECT_EQ(events[i].detail, c.x_button);
        }
    }
}

TEST(inputbridge_pointer, mouse_button_wheelCodes_oneStepOfXButtons4To7)
{
    // Wheel codes 5 to 8 post X buttons 4 to 7. Both a press (0) and a click (2) post one whole
    // step, a press plus a release.
    const button_case cases[] = {{5, 4}, {6, 5}, {7, 6}, {8, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        for (int dir : {0, 2}) {
            nv_test::x11_raw_recorder recorder;
            ASSERT_EQ(mouse_button(c.code, dir), 0);
            auto events = nv_test::x11_events_up_to_marker(recorder);
            ASSERT_EQ(events.size(), 2u);
            EXPECT_TRUE(has(events, XI_RawButtonPress, c.x_button));
            EXPECT_TRUE(has(events, XI_RawButtonRelease, c.x_button));
        }
    }
}

TEST(inputbridge_pointer, mouse_button_wheelRelease_postsNothing)
{
    nv_test::x11_raw_recorder recorder;
    // A wheel release succeeds with 0 but posts nothing. The instances test shows the info record
    // this logs.
    EXPECT_EQ(mouse_button(5, 1), 0);
    EXPECT_TRUE(nv_test::x11_events_up_to_marker(recorder).empty());
}

TEST(inputbridge_pointer, mouse_button_codeOutsideTableOrBadDirection_failsWithoutEvents)
{
    nv_test::x11_raw_recorder recorder;
    // The pointer functions fail with -1 for a code outside the table or a direction above 2,
    // where the key functions give -3.
    EXPECT_EQ(mouse_button(9, 2), -1);
    EXPECT_EQ(mouse_button(0, 3), -1);
    EXPECT_TRUE(nv_test::x11_events_up_to_marker(recorder).empty());
}

TEST(inputbridge_pointer, threadEnd_releasesHeldButtons)
{
    nv_test::x11_raw_recorder recorder;
    // Code 2 (X button 3) is pressed on a thread that ends without releasing it. The bridge
    // releases it when the thread ends.
    std::thread([] { EXPECT_EQ(mouse_button(2, 0), 0); }).join();
    auto events = recorder.wait_count(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(has(events, XI_RawButtonPress, 3));
    EXPECT_TRUE(has(events, XI_RawButtonRelease, 3));
}

}  // namespace
