// Pointer handlers: motion on the sub-pixel (v3) and throttled, filtered (v2) paths, end of gesture,
// clicks and wheel steps. None of them answers. Motion is shaped here, on the loop; the pixels and
// the button and wheel actions go to the input thread.
#include <cstddef>

#include "input/facade.h"
#include "input/input_queue.h"
#include "session/zu_client_manager.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "input/zu_mouse_filter.h"
#include "input/zu_mouse_throttle.h"
#include "app/zu_server.h"
#include "dispatch/zu_server_handler.h"

namespace {

constexpr size_t k_max_steps = 128;
constexpr int32_t k_max_wheel_steps = 1000;

// The request's two values when it carries a common block, else none after the handler's message.
const zu_common_request *common_params(const zu_event *request, const char *invalid, const char *bad_size)
{
    if (request == nullptr || request->params == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "%s", invalid);
        return nullptr;
    }
    if (request->params_size != sizeof(zu_common_request)) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "%s", bad_size);
        return nullptr;
    }
    return static_cast<const zu_common_request *>(request->params);
}

// Halves away from zero.
int32_t round_pixels(double value)
{
    return static_cast<int32_t>(value >= 0.0 ? value + 0.5 : value - 0.5);
}

// Whole pixels out of a remainder in hundredths, toward zero; the exact rest stays.
int32_t take_whole_hundredths(int32_t *rest)
{
    int32_t whole = *rest / 100;
    *rest -= whole * 100;
    return whole;
}

// The remainder is kept in whole hundredths, as the phone sends them, so no motion is lost to
// rounding however small the steps.
void move_v3(zu_client *client, int32_t x, int32_t y)
{
    ZU_LOG(ZU_LOG_TRACE, "[handler v3] Received: raw=(%d,%d) -> float=(%.3f,%.3f)", x, y, x / 100.0, y / 100.0);
    zu_mouse_filter *filter = client->mouse_filter;
    if (filter == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Client mouse_filter not initialized");
        return;
    }
    // Whole pixels leave each sum at once, so both stay within +-99 + one event's value.
    int64_t sum_x = int64_t{filter->rest_x} + x % 100, sum_y = int64_t{filter->rest_y} + y % 100;
    filter->rest_x = static_cast<int32_t>(sum_x);
    filter->rest_y = static_cast<int32_t>(sum_y);
    int32_t out_x = x / 100 + take_whole_hundredths(&filter->rest_x);
    int32_t out_y = y / 100 + take_whole_hundredths(&filter->rest_y);
    ZU_LOG(ZU_LOG_TRACE, "[handler v3] Subpixel: frac=(%.3f,%.3f) output=(%d,%d)", filter->rest_x / 100.0,
           filter->rest_y / 100.0, out_x, out_y);
    if (out_x != 0 || out_y != 0)
        input_queue_move(client->uid, out_x, out_y);
}

// Shapes a released batch through the client's filter and queues the pointer's steps.
void play_filtered(zu_client *client, int32_t dx, int32_t dy)
{
    zu_mouse_step steps[k_max_steps];
    size_t count = 0;
    if (client->mouse_filter == nullptr) {
        steps[0] = {dx, dy};
        count = 1;
    } else {
        zu_mouse_filter_process(client->mouse_filter, dx, dy, steps, k_max_steps, &count);
    }
    for (size_t i = 0; i < count; ++i)
        if (steps[i].dx != 0 || steps[i].dy != 0)
            input_queue_move(client->uid, steps[i].dx, steps[i].dy);
}

void move_v2(zu_client *client, int32_t x, int32_t y)
{
    int32_t px = round_pixels(x / 100.0);
    int32_t py = round_pixels(y / 100.0);
    ZU_LOG(ZU_LOG_TRACE, "[handler v2] Received: raw=(%d,%d) -> pixels=(%d,%d)", x, y, px, py);
    int32_t tx = 0;
    int32_t ty = 0;
    if (!zu_mouse_throttle_collect(px, py, false, &tx, &ty)) {
        ZU_LOG(ZU_LOG_TRACE, "[handler v2] Throttled, accumulated but not emitted yet");
        return;
    }
    ZU_LOG(ZU_LOG_TRACE, "[handler v2] After throttle: (%d,%d)", tx, ty);
    play_filtered(client, tx, ty);
}

}  // namespace

zu_event *handle_mouse_move(bufferevent *, zu_event *request)
{
    const zu_common_request *p =
        common_params(request, "Invalid mouse move event or parameters", "Invalid mouse move parameter size");
    if (p == nullptr)
        return nullptr;
    zu_client *client = get_client_by_id(request->uid);
    if (client == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "Mouse move: client not found for uid=%u, Ignore.", request->uid);
        return nullptr;
    }
    if (client->protocol_version >= 3)
        move_v3(client, p->lparam, p->rparam);
    else
        move_v2(client, p->lparam, p->rparam);
    return nullptr;
}

zu_event *handle_mouse_stop(bufferevent *, zu_event *request)
{
    if (request == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid mouse stop event");
        return nullptr;
    }
    zu_client *client = get_client_by_id(request->uid);
    if (client == nullptr) {
        ZU_LOG_FOLDED(ZU_LOG_WARN, zu_current_peer(), "Mouse stop: client not found for uid=%u, Ignore.", request->uid);
        return nullptr;
    }
    if (client->protocol_version >= 3) {
        ZU_LOG(ZU_LOG_TRACE, "[handler v3] Mouse stop, resetting subpixel accumulation");
        zu_mouse_filter_reset_state(client->mouse_filter);
        return nullptr;
    }
    ZU_LOG(ZU_LOG_TRACE, "[handler v2] Mouse stop, flushing throttle and resetting filter");
    int32_t fx = 0;
    int32_t fy = 0;
    if (zu_mouse_throttle_flush(&fx, &fy)) {
        ZU_LOG(ZU_LOG_TRACE, "[handler v2] Flushed throttle: (%d,%d)", fx, fy);
        play_filtered(client, fx, fy);
    }
    zu_mouse_filter_reset_state(client->mouse_filter);
    zu_mouse_throttle_reset();
    return nullptr;
}

zu_event *handle_mouse_click(bufferevent *, zu_event *request)
{
    const zu_common_request *p =
        common_params(request, "Invalid mouse click event or parameters", "Invalid mouse click parameter size");
    if (p == nullptr)
        return nullptr;
    if (static_cast<uint32_t>(p->lparam) >= 3) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid mouse button (ZU): %d", p->lparam);
        return nullptr;
    }
    if (static_cast<uint32_t>(p->rparam) >= 4) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid click op (ZU): %d", p->rparam);
        return nullptr;
    }
    static constexpr int32_t buttons[] = {0, 2, 1};     // protocol left, right, middle
    static constexpr int32_t directions[] = {0, 1, 2, 2};  // press, release, click, double click
    int32_t button = buttons[p->lparam];
    int32_t direction = directions[p->rparam];
    bool twice = p->rparam == 3;
    ZU_LOG(ZU_LOG_TRACE, "Mouse click mapped {btn=%d, dir=%d} from {lparam=%d, rparam=%d}", button, direction,
           p->lparam, p->rparam);
    // Held buttons are recorded as the actions are queued, so that a release queued when the session
    // ends follows them.
    zu_held_input_track_button(get_client_by_id(request->uid), button, direction);
    input_queue_call(request->uid, [button, direction, twice] {
        int32_t e = input_mouse_button(button, direction);
        if (e == 0 && twice)
            e = input_mouse_button(button, direction);
        if (e != 0)
            ZU_LOG(ZU_LOG_ERROR, "Mouse button event failed (dir=%d, double=%d): error %d", direction, twice ? 1 : 0, e);
    }, direction == 1 ? INPUT_OP_RELEASE : INPUT_OP_INPUT);
    return nullptr;
}

zu_event *handle_mouse_scroll(bufferevent *, zu_event *request)
{
    const zu_common_request *p =
        common_params(request, "Invalid mouse scroll event or parameters", "Invalid mouse scroll parameter size");
    if (p == nullptr)
        return nullptr;
    if (p->lparam <= 0) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Mouse wheel invalid amount: %d (must be > 0)", p->lparam);
        return nullptr;
    }
    int32_t amount = p->lparam < k_max_wheel_steps ? p->lparam : k_max_wheel_steps;
    static constexpr const char *names[] = {"up", "down", "left"};
    const char *name = static_cast<uint32_t>(p->rparam) < 3 ? names[p->rparam] : "right";
    ZU_LOG(ZU_LOG_TRACE, "Mouse wheel amount=%d, direction=%s", amount, name);
    input_queue_call(request->uid, [amount, direction = p->rparam] {
        if (int32_t e = input_mouse_scroll(amount, direction); e != 0)
            ZU_LOG(ZU_LOG_ERROR, "Mouse scroll failed: error %d", e);
    });
    return nullptr;
}
