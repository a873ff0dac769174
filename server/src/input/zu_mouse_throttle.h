// Movement throttle of the v2 pointer path: batches whole-pixel deltas and releases the sum only
// after a pause that grows with the distance collected (4 ms for small sums, 8 ms otherwise).
#pragma once

#include <cstdint>

// A reading of the monotonic clock.
struct zu_mono_time {
    int64_t sec;
    int64_t nsec;
};

struct zu_mouse_throttle {
    zu_mono_time last_emit;  // when the sum was last released, flushed or found empty
    bool has_last;           // whether last_emit holds a time
    int32_t accum_dx;        // pixels collected since the last release
    int32_t accum_dy;
};

// The one throttle, shared by every v2 client; main thread only, not locked.
extern zu_mouse_throttle g_mouse_throttle;

// Where the throttle reads the time; the default reads CLOCK_MONOTONIC.
using zu_mouse_throttle_clock = zu_mono_time (*)();
// Replaces the time source (tests supply their own times); null restores the monotonic clock.
void zu_mouse_throttle_set_clock(zu_mouse_throttle_clock clock);

// Clears both sums and forgets the last release time.
void zu_mouse_throttle_reset();
// Adds a delta; true when a non-zero sum is released into *out_dx and *out_dy. `force` skips the
// time test. False, with nothing changed, when an output is missing.
bool zu_mouse_throttle_collect(int32_t dx, int32_t dy, bool force, int32_t *out_dx, int32_t *out_dy);
// Releases whatever is collected; true when that was non-zero. False when an output is missing.
bool zu_mouse_throttle_flush(int32_t *out_dx, int32_t *out_dy);
