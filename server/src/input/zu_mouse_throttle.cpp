// Movement throttle of the v2 pointer path: a running sum of deltas, released by the next delta
// once enough time has passed, or by a flush at the end of the gesture. There is no timer.
#include "input/zu_mouse_throttle.h"

#include <time.h>

#include <cstdlib>

#include "core/zu_logger.h"

zu_mouse_throttle g_mouse_throttle;

namespace {

constexpr double k_short_wait_ms = 4.0;  // sums that moved less than k_near pixels
constexpr double k_long_wait_ms = 8.0;
constexpr int64_t k_near = 3;

zu_mono_time monotonic_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {ts.tv_sec, ts.tv_nsec};
}

zu_mouse_throttle_clock g_clock = monotonic_now;

double elapsed_ms(const zu_mono_time &since, const zu_mono_time &now)
{
    return static_cast<double>(now.sec - since.sec) * 1000.0 + static_cast<double>(now.nsec - since.nsec) / 1000000.0;
}

// Sums wrap at 32 bits like the phone's counters; done unsigned, where wrapping is defined.
int32_t add_wrapping(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// True when the sum must wait longer: too little time since the last release for its distance.
bool held_back(const zu_mono_time &now)
{
    const zu_mouse_throttle &t = g_mouse_throttle;
    double elapsed = elapsed_ms(t.last_emit, now);
    // 64-bit, so that a sum near the 32-bit limits still has a distance.
    int64_t distance = std::llabs(static_cast<int64_t>(t.accum_dx)) + std::llabs(static_cast<int64_t>(t.accum_dy));
    double threshold = distance < k_near ? k_short_wait_ms : k_long_wait_ms;
    ZU_LOG(ZU_LOG_TRACE, "[throttle] distance=%lld, threshold=%.1fms, elapsed=%.1fms", static_cast<long long>(distance),
           threshold, elapsed);
    return elapsed < threshold;
}

// Moves a non-zero sum to the outputs; false, outputs untouched, when the sum is (0, 0).
bool take_sum(int32_t *out_dx, int32_t *out_dy)
{
    zu_mouse_throttle &t = g_mouse_throttle;
    if (t.accum_dx == 0 && t.accum_dy == 0)
        return false;
    *out_dx = t.accum_dx;
    *out_dy = t.accum_dy;
    t.accum_dx = 0;
    t.accum_dy = 0;
    return true;
}

}  // namespace

void zu_mouse_throttle_set_clock(zu_mouse_throttle_clock clock)
{
    g_clock = clock != nullptr ? clock : monotonic_now;
}

void zu_mouse_throttle_reset()
{
    g_mouse_throttle.accum_dx = 0;
    g_mouse_throttle.accum_dy = 0;
    g_mouse_throttle.has_last = false;
}

bool zu_mouse_throttle_collect(int32_t dx, int32_t dy, bool force, int32_t *out_dx, int32_t *out_dy)
{
    if (out_dx == nullptr || out_dy == nullptr)
        return false;
    zu_mouse_throttle &t = g_mouse_throttle;
    t.accum_dx = add_wrapping(t.accum_dx, dx);
    t.accum_dy = add_wrapping(t.accum_dy, dy);
    zu_mono_time now = g_clock();
    if (!force && t.has_last && held_back(now))
        return false;
    bool released = take_sum(out_dx, out_dy);
    // An empty sum restarts the time as well.
    t.last_emit = now;
    t.has_last = true;
    return released;
}

bool zu_mouse_throttle_flush(int32_t *out_dx, int32_t *out_dy)
{
    if (out_dx == nullptr || out_dy == nullptr || !take_sum(out_dx, out_dy))
        return false;
    g_mouse_throttle.last_emit = g_clock();
    g_mouse_throttle.has_last = true;
    return true;
}
