// Per-client pointer filter: smooths velocity, accelerates with speed and keeps sub-pixel remainders
// so that slow motion is emitted as an occasional pixel rather than lost to rounding.
#include "input/zu_mouse_filter.h"

#include <cmath>
#include <cstdlib>

#include "core/zu_logger.h"

namespace {

constexpr float k_smoothing = 0.3f;    // weight of the newest motion in the smoothed velocity
constexpr float k_history = 0.7f;      // weight of the previous smoothed velocity
constexpr float k_gain_start = 2.0f;   // speed (pixels per call) above which the gain grows
constexpr float k_gain_slope = 0.02f;
constexpr float k_gain_limit = 3.0f;
constexpr float k_min_scale = 0.1f;
constexpr float k_max_scale = 100.0f;
// Whole pixels beyond this in one call are cut to it: far past any screen, and inside int32_t.
constexpr float k_max_whole = 1e9f;

}  // namespace

int32_t zu_mouse_filter_take_whole(float *accum)
{
    if (std::fabs(*accum) < 1.0f)
        return 0;
    float whole = std::trunc(*accum);
    *accum -= whole;
    return static_cast<int32_t>(std::fmax(-k_max_whole, std::fmin(whole, k_max_whole)));
}

zu_mouse_filter *zu_mouse_filter_create()
{
    auto *filter = static_cast<zu_mouse_filter *>(calloc(1, sizeof(zu_mouse_filter)));
    if (filter == nullptr)
        return nullptr;
    filter->pointer_scale = 1.0f;
    filter->algorithms_enabled = true;
    return filter;
}

void zu_mouse_filter_destroy(zu_mouse_filter *filter)
{
    free(filter);
}

void zu_mouse_filter_reset_state(zu_mouse_filter *filter)
{
    if (filter == nullptr)
        return;
    filter->ema_vx = filter->ema_vy = 0.0f;
    filter->accum_x = filter->accum_y = 0.0f;
    filter->rest_x = filter->rest_y = 0;
    ZU_LOG(ZU_LOG_TRACE, "[mf] Filter state reset: EMA velocity and subpixel accumulation cleared");
}

void zu_mouse_filter_set_pointer_scale(zu_mouse_filter *filter, float scale)
{
    if (filter != nullptr)
        filter->pointer_scale = std::isnan(scale) ? k_min_scale : std::fmin(std::fmax(scale, k_min_scale), k_max_scale);
}

void zu_mouse_filter_set_algorithms_enabled(zu_mouse_filter *filter, bool enabled)
{
    if (filter != nullptr)
        filter->algorithms_enabled = enabled;
}

bool zu_mouse_filter_process(zu_mouse_filter *filter, int32_t dx, int32_t dy, zu_mouse_step *steps,
                             size_t capacity, size_t *count)
{
    if (filter == nullptr || steps == nullptr || count == nullptr || capacity == 0)
        return false;
    int32_t out_x = dx;
    int32_t out_y = dy;
    if (filter->algorithms_enabled) {
        float fx = static_cast<float>(dx);
        float fy = static_cast<float>(dy);
        filter->ema_vx = k_smoothing * fx + k_history * filter->ema_vx;
        filter->ema_vy = k_smoothing * fy + k_history * filter->ema_vy;
        float speed = std::sqrt(filter->ema_vx * filter->ema_vx + filter->ema_vy * filter->ema_vy);
        float gain = std::fmin(1.0f + k_gain_slope * std::fmax(0.0f, speed - k_gain_start), k_gain_limit);
        float k = gain * filter->pointer_scale;
        float sx = fx * k;
        float sy = fy * k;
        ZU_LOG(ZU_LOG_TRACE, "[mf v2] speed=%.3f gain=%.3f scaled=(%.3f,%.3f)", speed, gain, sx, sy);
        filter->accum_x += sx;
        filter->accum_y += sy;
        ZU_LOG(ZU_LOG_TRACE, "[mf v2] accum frac=(%.3f,%.3f)", filter->accum_x, filter->accum_y);
        out_x = zu_mouse_filter_take_whole(&filter->accum_x);
        out_y = zu_mouse_filter_take_whole(&filter->accum_y);
        ZU_LOG(ZU_LOG_TRACE, "[mf v2] output=(%d,%d) frac-remain=(%.3f,%.3f)", out_x, out_y,
               filter->accum_x, filter->accum_y);
    }
    *count = 0;
    if (out_x != 0 || out_y != 0) {
        steps[0] = {out_x, out_y};
        *count = 1;
    }
    return true;
}
