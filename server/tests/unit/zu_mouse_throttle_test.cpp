// Mouse throttle: release times by distance, flush and force, on times the test supplies.
#include "input/zu_mouse_throttle.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "nv_log.h"

namespace {

int64_t g_now_us = 0;  // the supplied clock, in microseconds

// Splits the microsecond clock into seconds and nanoseconds: 1002500 becomes {1, 2500000}.
zu_mono_time supplied_now()
{
    return {g_now_us / 1000000, (g_now_us % 1000000) * 1000};
}

// Each test starts the supplied clock at one second, installs it and resets the throttle's shared
// state. TearDown puts the default clock back by passing null, which the last test of this file
// depends on. The capture starts at TRACE so the throttle's trace lines are seen.
class zu_mouse_throttle_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now_us = 1000000;
        zu_mouse_throttle_set_clock(supplied_now);
        zu_mouse_throttle_reset();
    }
    void TearDown() override { zu_mouse_throttle_set_clock(nullptr); }

    nv_test::log_capture log_{ZU_LOG_TRACE};
};

enum class op { collect, force, flush };

struct step {
    const char *what;
    op action;
    int64_t at_ms;  // since the start of the case
    int32_t dx, dy;
    bool released;
    int32_t out_dx, out_dy;  // expected output; unchanged sentinels when nothing is released
    const char *trace;       // the expected TRACE line, or none when the time test does not run
};

// Outputs are preset to this value, so a call that releases nothing is seen to leave them alone.
constexpr int32_t k_untouched = 12345;

// Runs a script of calls on the supplied clock, each at its offset from the clock value at entry.
// The log is cleared before every call, so a step sees only its own lines. A step with no trace
// requires that no throttle line appeared.
void run_steps(const std::vector<step> &steps, const nv_test::log_capture &log)
{
    int64_t start_us = g_now_us;
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        g_now_us = start_us + s.at_ms * 1000;
        log.clear();
        int32_t dx = k_untouched, dy = k_untouched;
        bool released = s.action == op::flush ? zu_mouse_throttle_flush(&dx, &dy)
                                              : zu_mouse_throttle_collect(s.dx, s.dy, s.action == op::force, &dx, &dy);
        EXPECT_EQ(released, s.released);
        EXPECT_EQ(dx, released ? s.out_dx : k_untouched);
        EXPECT_EQ(dy, released ? s.out_dy : k_untouched);
        if (s.trace != nullptr)
            EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("[TRACE] ") + s.trace});
        else
            EXPECT_EQ(log.count("[throttle]"), 0u);
    }
}

TEST_F(zu_mouse_throttle_test, collect_sequence_releasesByDistanceAndElapsedTime)
{
    // Distance is |dx| + |dy| of the held sum, so (1, -1) gives 2. A distance of 1 or 2 needs 4 ms
    // and 3 or more needs 8 ms, measured from the last release. At 27 ms the sum 3 is exactly 8 ms
    // after the release at 19 and goes, so equal time is enough. Back at 0 at 36 ms nothing is
    // sent and the clock restarts, so 38 ms shows 2 ms elapsed. Force sends the held (1, 0) at
    // once, with no trace.
    run_steps({
        {"first delta after a reset goes at once", op::collect, 0, 1, 0, true, 1, 0, nullptr},
        {"2 ms later: held", op::collect, 2, 1, 0, false, 0, 0,
         "[throttle] distance=1, threshold=4.0ms, elapsed=2.0ms"},
        {"5 ms after the release: the sum goes", op::collect, 5, 1, 0, true, 2, 0,
         "[throttle] distance=2, threshold=4.0ms, elapsed=5.0ms"},
        {"6 ms, distance 5: held", op::collect, 11, 5, 0, false, 0, 0,
         "[throttle] distance=5, threshold=8.0ms, elapsed=6.0ms"},
        {"9 ms: the sum goes", op::collect, 14, 1, 0, true, 6, 0,
         "[throttle] distance=6, threshold=8.0ms, elapsed=9.0ms"},
        {"(2, 0) held", op::collect, 15, 2, 0, false, 0, 0,
         "[throttle] distance=2, threshold=4.0ms, elapsed=1.0ms"},
        {"plus (-1, 0): the distance of the sum", op::collect, 19, -1, 0, true, 1, 0,
         "[throttle] distance=1, threshold=4.0ms, elapsed=5.0ms"},
        {"(2, 0) held again", op::collect, 20, 2, 0, false, 0, 0,
         "[throttle] distance=2, threshold=4.0ms, elapsed=1.0ms"},
        {"plus (1, 0): the sum's distance 3 needs 8 ms", op::collect, 24, 1, 0, false, 0, 0,
         "[throttle] distance=3, threshold=8.0ms, elapsed=5.0ms"},
        {"then it goes", op::collect, 27, 0, 0, true, 3, 0,
         "[throttle] distance=3, threshold=8.0ms, elapsed=8.0ms"},
        {"(3, 0) held", op::collect, 29, 3, 0, false, 0, 0,
         "[throttle] distance=3, threshold=8.0ms, elapsed=2.0ms"},
        {"back to (0, 0) after the threshold: nothing, time restarts", op::collect, 36, -3, 0, false, 0, 0,
         "[throttle] distance=0, threshold=4.0ms, elapsed=9.0ms"},
        {"measured from the empty sum", op::collect, 38, 1, -1, false, 0, 0,
         "[throttle] distance=2, threshold=4.0ms, elapsed=2.0ms"},
        {"force skips the time test", op::force, 39, 0, 1, true, 1, 0, nullptr},
    }, log_);
}

TEST_F(zu_mouse_throttle_test, flush_releasesTheSumAndRestartsTheTime)
{
    run_steps({
        {"nothing collected", op::flush, 0, 0, 0, false, 0, 0, nullptr},
        {"first delta", op::collect, 1, 4, 0, true, 4, 0, nullptr},
        {"held", op::collect, 2, 4, -2, false, 0, 0, "[throttle] distance=6, threshold=8.0ms, elapsed=1.0ms"},
        {"flush", op::flush, 3, 0, 0, true, 4, -2, nullptr},
        {"held: the flush restarted the time", op::collect, 5, 1, 0, false, 0, 0,
         "[throttle] distance=1, threshold=4.0ms, elapsed=2.0ms"},
        {"flush", op::flush, 6, 0, 0, true, 1, 0, nullptr},
    }, log_);
    // Flushing with nothing held returns false and leaves last_emit where the previous flush set
    // it, even 50 ms later.
    zu_mono_time flushed = g_mouse_throttle.last_emit;
    g_now_us += 50000;
    int32_t dx = 0, dy = 0;
    EXPECT_FALSE(zu_mouse_throttle_flush(&dx, &dy));
    EXPECT_EQ(g_mouse_throttle.last_emit.sec, flushed.sec);
    EXPECT_EQ(g_mouse_throttle.last_emit.nsec, flushed.nsec);
}

// The second INT32_MAX is held, and adding 1 wraps the sum to INT32_MIN, whose distance is logged
// as 2147483648. The flush then releases INT32_MIN.
TEST_F(zu_mouse_throttle_test, sumPastTheInt32Limit_wrapsWithoutFault)
{
    run_steps({
        {"first delta", op::collect, 0, INT32_MAX, 0, true, INT32_MAX, 0, nullptr},
        {"held", op::collect, 1, INT32_MAX, 0, false, 0, 0,
         "[throttle] distance=2147483647, threshold=8.0ms, elapsed=1.0ms"},
        {"wraps", op::collect, 2, 1, 0, false, 0, 0, "[throttle] distance=2147483648, threshold=8.0ms, elapsed=2.0ms"},
        {"flush", op::flush, 3, 0, 0, true, INT32_MIN, 0, nullptr},
    }, log_);
}

TEST_F(zu_mouse_throttle_test, missingOutput_returnsFalseAndChangesNothing)
{
    int32_t out = 0;
    // A null output is refused even with force. The checks at the end show that nothing was summed
    // and no release time was recorded.
    EXPECT_FALSE(zu_mouse_throttle_collect(5, 5, true, nullptr, &out));
    EXPECT_FALSE(zu_mouse_throttle_collect(5, 5, true, &out, nullptr));
    EXPECT_FALSE(zu_mouse_throttle_flush(nullptr, &out));
    EXPECT_EQ(g_mouse_throttle.accum_dx, 0);
    EXPECT_EQ(g_mouse_throttle.accum_dy, 0);
    EXPECT_FALSE(g_mouse_throttle.has_last);
}

// No fixture here, so the throttle uses its default clock. The release time of the first delta
// must lie between 0 and 60 seconds behind CLOCK_MONOTONIC read just after it.
TEST(zu_mouse_throttle, defaultClock_isMonotonic)
{
    zu_mouse_throttle_reset();
    int32_t dx = 0, dy = 0;
    ASSERT_TRUE(zu_mouse_throttle_collect(1, 0, false, &dx, &dy));
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t diff_ns = (now.tv_sec - g_mouse_throttle.last_emit.sec) * 1000000000LL +
                      (now.tv_nsec - g_mouse_throttle.last_emit.nsec);
    EXPECT_GE(diff_ns, 0);
    EXPECT_LT(diff_ns, 60LL * 1000000000LL);
}

}  // namespace
