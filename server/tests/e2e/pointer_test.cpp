// Pointer events end to end: a phone's moves on both motion paths, gesture ends, clicks and wheel
// steps, measured on the X server the built server injects into.
#include <gtest/gtest.h>
// X11 headers define None and Bool, which must come after GoogleTest's.
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <string>

#include "nv_process.h"
#include "nv_session.h"
#include "x11_observer.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;

std::string pair_params(int32_t a, int32_t b)
{
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, 2);
    zu_msgpack_write_int(&w, a);
    zu_msgpack_write_int(&w, b);
    return std::string(w.data, w.size);
}

class pointer_test : public ::testing::Test {
protected:
    server_process server{loopback_config("TRACE")};
    session_client phone{server.session_port()};
    uint32_t index = 1;

    void authorize(uint32_t version) { ASSERT_TRUE(phone.authorize(1, version, index++)); }
    void move(int32_t x, int32_t y) { move_as(phone.uid(), x, y); }
    void move_as(uint32_t uid, int32_t x, int32_t y) { phone.send(1, index++, pair_params(x, y), uid); }
    void stop() { phone.send(8, index++, "", phone.uid()); }
    void click(int32_t button, int32_t op) { phone.send(2, index++, pair_params(button, op), phone.uid()); }
    void scroll(int32_t amount, int32_t direction) { phone.send(3, index++, pair_params(amount, direction), phone.uid()); }

    // Waits until the pointer stands `dx`, `dy` away from `from`.
    bool moved_by(x11_point from, int dx, int dy)
    {
        return wait_until([&] { return x11_pointer_position() == x11_point{from.x + dx, from.y + dy}; });
    }
    bool logged(const std::string &line) { return server.proc().wait_for_output(line); }
};

TEST_F(pointer_test, v3_moves_whole_pixels_and_keeps_the_rest)
{
    authorize(3);
    x11_point start = x11_pointer_position();
    move(150, -150);
    ASSERT_TRUE(moved_by(start, 1, -1));
    EXPECT_TRUE(logged("[handler v3] Subpixel: frac=(0.500,-0.500) output=(1,-1)"));
    move(50, -50);
    ASSERT_TRUE(moved_by(start, 2, -2));

    // Three thirds of a pixel move nothing; the fourth completes one. A marker move of one pixel
    // afterwards shows that nothing else was moved in between.
    start = x11_pointer_position();
    for (int i = 0; i < 4; ++i)
        move(30, 0);
    ASSERT_TRUE(moved_by(start, 1, 0));
    EXPECT_TRUE(logged("[handler v3] Subpixel: frac=(0.900,0.000) output=(0,0)"));

    // A gesture end drops the remainder: 0.6 + 0.6 would have made a pixel.
    move(-20, 0);  // back to a remainder of 0
    stop();
    move(60, 0);
    stop();
    move(60, 0);
    move(100, 0);
    EXPECT_TRUE(moved_by(start, 2, 0));
    EXPECT_TRUE(logged("[handler v3] Mouse stop, resetting subpixel accumulation"));
}

TEST_F(pointer_test, v2_rounds_throttles_and_flushes_at_the_gesture_end)
{
    authorize(2);
    x11_point start = x11_pointer_position();
    move(49, -50);
    EXPECT_TRUE(logged("[handler v2] Received: raw=(49,-50) -> pixels=(0,-1)"));
    ASSERT_TRUE(moved_by(start, 0, -1));
    move(250, -250);
    EXPECT_TRUE(logged("[handler v2] Received: raw=(250,-250) -> pixels=(3,-3)"));
    stop();  // whatever the throttle still holds is played before the filter is cleared
    EXPECT_TRUE(moved_by(start, 3, -4));
    EXPECT_TRUE(logged("[handler v2] Mouse stop, flushing throttle and resetting filter"));
}

// A frame acts for the client of its own session: one naming another uid is dropped.
TEST_F(pointer_test, move_for_another_uid_moves_nothing)
{
    authorize(3);
    x11_point start = x11_pointer_position();
    move_as(99, 500, 500);
    EXPECT_TRUE(logged("[WARN] Dropped event type 1 naming uid 99 on the session of client " + std::to_string(phone.uid())));
    move(100, 0);
    EXPECT_TRUE(moved_by(start, 1, 0));
}

TEST_F(pointer_test, clicks_map_buttons_and_double_clicks)
{
    authorize(3);
    x11_raw_recorder recorder;
    click(1, 0);  // right press
    click(1, 1);
    click(2, 2);  // middle click
    click(0, 3);  // left double click
    for (auto [button, op] : {std::pair{3, 0}, {-1, 0}, {0, 4}})
        click(button, op);
    const std::vector<std::pair<int, int>> expected = {
        {XI_RawButtonPress, 3}, {XI_RawButtonRelease, 3}, {XI_RawButtonPress, 2}, {XI_RawButtonRelease, 2},
        {XI_RawButtonPress, 1}, {XI_RawButtonRelease, 1}, {XI_RawButtonPress, 1}, {XI_RawButtonRelease, 1}};
    auto events = recorder.wait_count(expected.size());
    std::vector<std::pair<int, int>> buttons;
    for (const auto &e : events)
        if (e.type == XI_RawButtonPress || e.type == XI_RawButtonRelease)
            buttons.emplace_back(e.type, e.detail);
    EXPECT_EQ(buttons, expected);
    EXPECT_TRUE(logged("[TRACE] Mouse click mapped {btn=2, dir=0} from {lparam=1, rparam=0}"));
    EXPECT_TRUE(logged("[ERROR] Invalid mouse button (ZU): 3"));
    EXPECT_TRUE(logged("[ERROR] Invalid click op (ZU): 4"));
    // A peer's repeated refusals at one place are folded into one line a minute.
    EXPECT_EQ(server.proc().output().find("Invalid mouse button (ZU): -1"), std::string::npos);
}

TEST_F(pointer_test, wheel_steps_are_capped_and_checked)
{
    authorize(3);
    x11_raw_recorder recorder;
    scroll(0, 1);
    scroll(-3, 1);
    scroll(3, 9);
    scroll(5000, 1);
    auto down_steps = [](const std::vector<raw_event> &events) {
        return std::count_if(events.begin(), events.end(),
                             [](const raw_event &e) { return e.type == XI_RawButtonPress && e.detail == 5; });
    };
    EXPECT_TRUE(recorder.wait_for([&](const auto &events) { return down_steps(events) == 1000; }, 20s));
    EXPECT_TRUE(logged("[ERROR] Mouse wheel invalid amount: 0 (must be > 0)"));  // -3 is folded into it
    EXPECT_TRUE(logged("[TRACE] Mouse wheel amount=3, direction=right"));
    EXPECT_TRUE(logged("[ERROR] Mouse scroll failed: error -3"));
    EXPECT_TRUE(logged("[TRACE] Mouse wheel amount=1000, direction=down"));
    EXPECT_EQ(down_steps(recorder.events()), 1000);
}

}  // namespace
