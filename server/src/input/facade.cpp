// The server's one way into the input bridge: three calls forwarded unchanged, and wheel requests
// of several steps turned into single wheel-button clicks.
#include "input/facade.h"

#include "inputbridge.h"
#include "zu_logger.h"

namespace {

constexpr uint32_t k_wheel_directions = 4;
constexpr uint32_t k_first_wheel_button = 5;  // up; then down, left, right
constexpr int32_t k_relative = 1;
constexpr int32_t k_click = 2;

}  // namespace

int32_t input_mouse_move(int32_t dx, int32_t dy)
{
    return move_mouse(dx, dy, k_relative);
}

int32_t input_mouse_button(uint32_t button, int32_t direction)
{
    return mouse_button(button, direction);
}

int32_t input_key_action(uint32_t key, int32_t direction)
{
    return key_action(key, direction);
}

int32_t input_mouse_scroll(int32_t amount, int32_t direction)
{
    // Unsigned, so that a negative direction is rejected with the others.
    if (static_cast<uint32_t>(direction) >= k_wheel_directions) {
        ZU_LOG(ZU_LOG_ERROR, "input_mouse_scroll: invalid direction %d", direction);
        return -3;
    }
    for (int32_t step = 1; step <= amount; ++step) {
        int32_t r = mouse_button(k_first_wheel_button + static_cast<uint32_t>(direction), k_click);
        if (r != 0) {
            ZU_LOG(ZU_LOG_ERROR, "input_mouse_scroll failed at step %d/%d: %d", step, amount, r);
            return r;
        }
    }
    return 0;
}
