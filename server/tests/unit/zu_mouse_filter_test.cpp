// Mouse filter: the exact pixel output of smoothing, gain, scale and remainders.
#include "input/zu_mouse_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using step = std::pair<int32_t, int32_t>;

// One table row. Each entry of output lists the steps expected from the call at the same position
// in input, so the two vectors must have the same length.
struct filter_case {
    const char *name;
    float scale;
    bool enabled;
    std::vector<step> input;
    std::vector<std::vector<step>> output;  // steps written per call
    float remainder_x;  // NAN: not checked
    float remainder_y;
};

TEST(zu_mouse_filter_process, table)
{
    // "slow motion" adds 0.4 of a pixel per call: 0.4 and 0.8 write nothing, and 1.2 writes one
    // step and leaves 0.2. "half scale signs" turns -3 into -1.5, writes -1 and keeps -0.5, so
    // whole pixels are cut toward zero. "switch off" passes (7, -3) through unscaled although the
    // scale is 3.
    const std::vector<filter_case> cases = {
        {"small move", 1.0f, true, {{5, 0}}, {{{5, 0}}}, 0.0f, 0.0f},
        {"gain limit", 1.0f, true, {{400, 0}, {400, 0}, {400, 0}}, {{{1200, 0}}, {{1200, 0}}, {{1200, 0}}}, 0.0f, 0.0f},
        {"half scale", 0.5f, true, {{3, 0}, {1, 0}}, {{{1, 0}}, {{1, 0}}}, 0.0f, 0.0f},
        {"half scale signs", 0.5f, true, {{-3, 2}}, {{{-1, 1}}}, -0.5f, 0.0f},
        {"slow motion", 0.4f, true, {{1, 0}, {1, 0}, {1, 0}}, {{}, {}, {{1, 0}}}, 0.2f, 0.0f},
        {"gain grows", 1.0f, true, {{10, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 0}},
         {{{10, 0}}, {{10, 0}}, {{11, 0}}, {{11, 0}}, {{12, 0}}}, NAN, NAN},
        {"no motion", 1.0f, true, {{0, 0}}, {{}}, 0.0f, 0.0f},
        {"switch off", 3.0f, false, {{7, -3}, {0, 0}}, {{{7, -3}}, {}}, 0.0f, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each row, so no smoothing or remainder carries from one row into the
        // next.
        zu_mouse_filter *f = zu_mouse_filter_create();
        ASSERT_NE(f, nullptr);
        zu_mouse_filter_set_pointer_scale(f, c.scale);
        zu_mouse_filter_set_algorithms_enabled(f, c.enabled);
        for (size_t i = 0; i < c.input.size(); ++i) {
            zu_mouse_step steps[128];
            // Count starts at 99 so that a call writing no steps is seen to set it to 0.
            size_t count = 99;
            ASSERT_TRUE(zu_mouse_filter_process(f, c.input[i].first, c.input[i].second, steps, 128, &count));
            std::vector<step> written;
            for (size_t n = 0; n < count; ++n)
                written.emplace_back(steps[n].dx, steps[n].dy);
            EXPECT_EQ(written, c.output[i]) << "call " << i;
        }
        if (!std::isnan(c.remainder_x)) {
            EXPECT_NEAR(f->accum_x, c.remainder_x, 1e-5f);
            EXPECT_NEAR(f->accum_y, c.remainder_y, 1e-5f);
        }
        zu_mouse_filter_destroy(f);
    }
}

TEST(zu_mouse_filter_process, argument_checks_and_reset)
{
    zu_mouse_filter *f = zu_mouse_filter_create();
    zu_mouse_step steps[1];
    size_t count = 42;
    // A capacity of 0 is refused and leaves count at 42. A null filter, null steps or a null count
    // is refused too.
    EXPECT_FALSE(zu_mouse_filter_process(f, 1, 1, steps, 0, &count));
    EXPECT_EQ(count, 42u);
    EXPECT_FALSE(zu_mouse_filter_process(nullptr, 1, 1, steps, 1, &count));
    EXPECT_FALSE(zu_mouse_filter_process(f, 1, 1, nullptr, 1, &count));
    EXPECT_FALSE(zu_mouse_filter_process(f, 1, 1, steps, 1, nullptr));

    zu_mouse_filter_set_pointer_scale(f, 0.4f);
    // With scale 0.4 the move leaves fractional remainders, giving the reset something to clear.
    // The scale set before the reset survives it.
    ASSERT_TRUE(zu_mouse_filter_process(f, 1, -1, steps, 1, &count));
    zu_mouse_filter_reset_state(f);
    EXPECT_EQ(f->ema_vx, 0.0f);
    EXPECT_EQ(f->accum_x, 0.0f);
    EXPECT_EQ(f->accum_y, 0.0f);
    EXPECT_EQ(f->pointer_scale, 0.4f);
    zu_mouse_filter_reset_state(nullptr);
    zu_mouse_filter_destroy(f);
}

TEST(zu_mouse_filter_set_pointer_scale, between_a_tenth_and_a_hundred)
{
    zu_mouse_filter *f = zu_mouse_filter_create();
    // Pairs of the value passed and the value stored. The scale is held between 0.1 and 100:
    // negative values and NAN go to 0.1, and infinity goes to 100.
    const std::pair<float, float> cases[] = {{0.05f, 0.1f}, {0.1f, 0.1f}, {4.0f, 4.0f},     {-3.0f, 0.1f},
                                             {NAN, 0.1f},   {1e30f, 100.0f}, {INFINITY, 100.0f}};
    for (const auto &[in, stored] : cases) {
        zu_mouse_filter_set_pointer_scale(f, in);
        EXPECT_EQ(f->pointer_scale, stored) << in;
    }
    zu_mouse_filter_set_pointer_scale(nullptr, 2.0f);
    zu_mouse_filter_destroy(f);
}

// The largest scale with the largest motions: whole pixels stay within int32_t (a conversion out of
// range is undefined, which the sanitizer build reports).
TEST(zu_mouse_filter_process, extreme_motion_is_cut_not_undefined)
{
    zu_mouse_filter *f = zu_mouse_filter_create();
    zu_mouse_filter_set_pointer_scale(f, INFINITY);
    // Infinity is stored as 100. Each extreme delta, of either sign, comes out as a single step of
    // 1000000000 pixels with that sign.
    for (int32_t d : {INT32_MAX, INT32_MIN, INT32_MAX}) {
        zu_mouse_step step{};
        size_t count = 0;
        ASSERT_TRUE(zu_mouse_filter_process(f, d, d, &step, 1, &count));
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(step.dx, d > 0 ? 1000000000 : -1000000000);
    }
    zu_mouse_filter_destroy(f);
}

}  // namespace
