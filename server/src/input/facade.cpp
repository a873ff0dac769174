// The server's one way into the input bridge: calls forwarded unchanged, texts from the bridge taken
// over as strings, wheel requests of several steps turned into single wheel-button clicks, and texts
// that a cancellation stops between two characters.
#include "input/facade.h"

#include "input/input_queue.h"
#include "inputbridge.h"
#include "core/zu_logger.h"

#include <string>

namespace {

// The bridge asks this between the characters of a text, so that the user's pause or answer stops
// a running text within a key.
int32_t text_cancelled(void *)
{
    return input_queue_cancelled() ? 1 : 0;
}

// Wheel direction d maps to bridge button 5 + d, so direction 2 (left) clicks button 7.
constexpr uint32_t k_wheel_directions = 4;
constexpr uint32_t k_first_wheel_button = 5;  // up; then down, left, right
constexpr int32_t k_relative = 1;
// Passed as the direction of a press-and-release in one call, matching the header's 2 for a click.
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
    // Each step is one click of the wheel button: amount 3, direction 1 clicks button 6 three
    // times, while amount 0 or below runs the loop not at all and returns 0.
    for (int32_t step = 1; step <= amount; ++step) {
        int32_t r = mouse_button(k_first_wheel_button + static_cast<uint32_t>(direction), k_click);
        if (r != 0) {
            ZU_LOG(ZU_LOG_ERROR, "input_mouse_scroll failed at step %d/%d: %d", step, amount, r);
            return r;
        }
    }
    return 0;
}

int32_t input_key_character(uint32_t code_point, int32_t direction)
{
    return key_unicode_action(code_point, direction);
}

int32_t input_key_ascii(uint8_t code, int32_t direction)
{
    return key_action_with_code(code, direction);
}

int32_t input_key_platform(uint32_t code, int32_t direction)
{
    return key_action_with_platform_code(code, direction);
}

std::optional<input_layout_key> input_find_character(uint32_t code_point)
{
    uint32_t code = 0;
    int32_t levels = 0;
    if (key_find_character(code_point, &code, &levels) != 0)
        return std::nullopt;
    // Bit 0 of `levels` marks Shift and bit 1 the third level, so levels 3 gives shift and level3
    // both true.
    return input_layout_key{code, (levels & 1) != 0, (levels & 2) != 0};
}

int32_t input_enter_text(const char *text)
{
    // The stop check is installed again before every text, with a null context, so each text
    // consults the queue's cancellation flag between its characters.
    enter_text_stop_check(text_cancelled, nullptr);
    return enter_text(text);
}

bool input_text_fits(const char *text)
{
    // Only an exact 1 counts as fitting; 0 or any error value reads as false.
    return enter_text_fits(text) == 1;
}

std::string input_missing_characters(const char *text)
{
    char *missing = text_missing_characters(text);
    // A null result becomes an empty string; the text is copied before free_string hands the
    // bridge's buffer back.
    std::string copy = missing != nullptr ? missing : "";
    free_string(missing);
    return copy;
}

int32_t input_select_backend(const char *name, const char *state_dir)
{
    return select_backend(name, state_dir);
}

const char *input_backend_name()
{
    return selected_backend();
}

void input_consent_ask_again()
{
    consent_ask_again();
}

bool input_backend_active()
{
    return backend_input_active() == 1;
}

void input_backend_watch(void (*changed)(int32_t active, void *context))
{
    // The context is always null, so `changed` never receives one of its own.
    backend_input_watch(changed, nullptr);
}

int32_t input_prepare()
{
    return prepare_input();
}

bool input_has_clipboard()
{
    return clipboard_available() == 1;
}

void input_return_borrowed_keys()
{
    (void)return_borrowed_keys();
}

int32_t input_record_borrowed_keys(const char *path)
{
    return record_borrowed_keys(path);
}

int32_t input_record_held_input(const char *path)
{
    return record_held_input(path);
}

std::optional<std::string> input_selection_get(input_selection which)
{
    // Any selection other than INPUT_PRIMARY reads the clipboard.
    char *text = which == INPUT_PRIMARY ? primary_get() : clipboard_get();
    if (text == nullptr)
        return std::nullopt;
    // Copied into the std::string before the bridge's buffer is freed, so the returned text
    // outlives it.
    std::string copy(text);
    free_string(text);
    return copy;
}

int32_t input_selection_set(input_selection which, const char *text)
{
    // Likewise, anything but INPUT_PRIMARY writes the clipboard.
    return which == INPUT_PRIMARY ? primary_set(text) : clipboard_set(text);
}

int32_t input_selection_wait_read(uint32_t timeout_ms)
{
    return clipboard_wait_read(timeout_ms);
}

int32_t input_selections_save()
{
    return selections_save();
}

int32_t input_selections_restore()
{
    return selections_restore();
}

int32_t input_hold_display()
{
    return display_hold();
}

int32_t input_display_shared_with()
{
    int32_t pid = display_shared_with();
    // Zero and negative bridge results both become 0, meaning no other server was waited for.
    return pid > 0 ? pid : 0;
}

int32_t input_focus_wait_handled(uint32_t timeout_ms)
{
    return focus_wait_handled(timeout_ms);
}

bool input_focus_is_terminal()
{
    return focus_is_terminal() == 1;
}

uint64_t input_clipboard_token()
{
    return clipboard_change_token();
}

int32_t input_clipboard_wait_change(uint64_t token, uint32_t timeout_ms)
{
    return clipboard_wait_change(token, timeout_ms);
}
