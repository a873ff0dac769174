// Per-client pointer filter: velocity smoothing, speed-dependent gain, pointer scale and sub-pixel
// remainders, all in single precision.
#pragma once

#include <cstddef>
#include <cstdint>

struct zu_mouse_filter {
    float pointer_scale;      // at least 0.1
    bool algorithms_enabled;  // false: motion passes through unchanged
    float ema_vx;             // smoothed velocity, pixels per call
    float ema_vy;
    float accum_x;            // sub-pixel remainder not yet emitted, in (-1, 1)
    float accum_y;
    int32_t rest_x;           // the sub-pixel path's remainder in hundredths of a pixel, in (-100, 100)
    int32_t rest_y;
};

struct zu_mouse_step {
    int32_t dx;
    int32_t dy;
};

// A filter with scale 1.0, algorithms on and no state, or none when memory runs out.
zu_mouse_filter *zu_mouse_filter_create();
void zu_mouse_filter_destroy(zu_mouse_filter *filter);
// Clears the smoothed velocity and both kinds of remainder; scale and switch stay.
void zu_mouse_filter_reset_state(zu_mouse_filter *filter);
// Stores the scale within [0.1, 100]; NaN stores 0.1.
void zu_mouse_filter_set_pointer_scale(zu_mouse_filter *filter, float scale);
void zu_mouse_filter_set_algorithms_enabled(zu_mouse_filter *filter, bool enabled);
// Takes the whole pixels out of a sub-pixel remainder, rounded toward zero; the fraction stays.
int32_t zu_mouse_filter_take_whole(float *accum);
// Shapes one motion batch into at most one step. False (nothing written) when an argument is
// missing or capacity is 0; else true with *count 0 or 1.
bool zu_mouse_filter_process(zu_mouse_filter *filter, int32_t dx, int32_t dy, zu_mouse_step *steps,
                             size_t capacity, size_t *count);
