// The bridge's C entry points: argument checks first, then the calling thread's instances, then the
// backend. Nothing thrown inside gets past these functions.
#include "inputbridge.h"

#include "backend.h"
#include "bridge_log.h"
#include "input_codes.h"
#include "text_stop.h"
#include "thread_slot.h"
#include "utf8.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

// Each calling thread has its own simulator slot and clipboard slot, built from the create
// function named here. The entry points below reach them only through get, prepare and existing.
thread_local thread_slot<simulator_ptr> t_simulator{simulator_create, "input simulator"};
thread_local thread_slot<clipboard_ptr> t_clipboard{clipboard_create, "clipboard"};
// Click counts are also kept per thread, so presses made on different threads never combine into
// one double click.
thread_local click_counter t_clicks;

// Turns any exception from `body` into `on_error`. This is how every entry point keeps exceptions
// from reaching its C caller.
template <typename R, typename F>
R guarded(R on_error, F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return on_error;
    }
}

// Runs `op` on the thread's simulator: -1 when there is none.
template <typename F>
int32_t with_simulator(F &&op) noexcept
{
    // A null from get (no simulator could be made) and an exception from `op` both come back as
    // -1.
    return guarded<int32_t>(-1, [&] {
        simulator *sim = t_simulator.get();
        return sim != nullptr ? op(*sim) : -1;
    });
}

// A bad direction gives -3 before any simulator is made. U+0000 gives 0 without sending a key, but
// only once a simulator exists; without one the result is -1.
int32_t character_key(char32_t c, int32_t direction_code)
{
    auto dir = direction_from_code(direction_code);
    if (!dir)
        return -3;
    return with_simulator([&](simulator &sim) { return c == U'\0' ? 0 : sim.character_key(c, *dir); });
}

// A copy the caller gives back with free_string.
char *copy_out(const std::string &text)
{
    // The copy is made with malloc so that free_string's std::free matches it. The extra byte
    // carries the terminating NUL from c_str. It is null when allocation fails.
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A press or a click counts a new click. A release only reads the count of the latest press, so it
// carries the same count as that press. For example, with a 400 ms interval, two left clicks 200
// ms apart send the second press and release with count 2. A release with no earlier press sends
// count 0.
int press_button(simulator &sim, button b, direction dir)
{
    int clicks = dir == direction::release
                     ? click_current(t_clicks, b)
                     : click_press(t_clicks, b, std::chrono::steady_clock::now(), sim.double_click_interval());
    int result = dir == direction::release ? 0 : sim.press_button(b, true, clicks);
    // A release skips the press and sends only this. A click sends this only if its press returned
    // 0.
    if (result == 0 && dir != direction::press)
        result = sim.press_button(b, false, clicks);
    return result;
}

// Wheel buttons hold no state. A press and a click each give one wheel step, and a release only
// logs.
int step_wheel(simulator &sim, button b, direction dir)
{
    if (dir == direction::release) {
        bridge_log_write(k_log_simulate, spdlog::level::info, "releasing a wheel button has no effect");
        return 0;
    }
    return sim.wheel(b);
}

} // namespace

// A null name gives -3. A null state_dir becomes an empty string. An unknown name, or an
// exception, also gives -3.
int32_t select_backend(const char *name, const char *state_dir)
{
    if (name == nullptr)
        return -3;
    return guarded(false, [&] { return backend_select(name, state_dir != nullptr ? state_dir : ""); }) ? 0 : -3;
}

int32_t clipboard_available(void)
{
    return backend_has_clipboard() ? 1 : 0;
}

void consent_ask_again(void)
{
    backend_consent_ask_again();
}

const char *selected_backend(void)
{
    return backend_name(backend_selected());
}

int32_t backend_input_active(void)
{
    return backend_active() ? 1 : 0;
}

void backend_input_watch(void (*changed)(int32_t active, void *context), void *context)
{
    backend_watch_active(changed, context);
}

// Makes the simulator ahead of the first input. The clipboard is made only when that succeeded and
// the backend has one, and its result is not returned.
int32_t prepare_input(void)
{
    return guarded<int32_t>(-1, [] {
        int32_t made = t_simulator.prepare();
        if (made >= 0 && backend_has_clipboard())
            t_clipboard.prepare();
        return made;
    });
}

int32_t move_mouse(int32_t x, int32_t y, int32_t mode)
{
    // Only the low byte of `mode` counts. For example, 0x101 has low byte 1 and means relative;
    // any other low byte means absolute.
    bool relative = (mode & 0xFF) == 1;
    return with_simulator([&](simulator &sim) { return sim.move(x, y, relative); });
}

// An unknown button code or direction gives -1 here, not the -3 the key functions use.
int32_t mouse_button(uint32_t code, int32_t direction_code)
{
    auto b = button_from_code(code);
    auto dir = direction_from_code(direction_code);
    if (!b || !dir)
        return -1;
    return with_simulator([&](simulator &sim) {
        return button_is_wheel(*b) ? step_wheel(sim, *b, *dir) : press_button(sim, *b, *dir);
    });
}

// Codes 0 to 35 are character keys. Any other code is looked up as a named key, and -3 means it is
// not one or the direction is bad.
int32_t key_action(uint32_t key, int32_t direction_code)
{
    if (char32_t c = key_code_character(key); c != U'\0')
        return character_key(c, direction_code);
    auto platform_key = platform_named_key(key);
    auto dir = direction_from_code(direction_code);
    if (!platform_key || !dir)
        return -3;
    return with_simulator([&](simulator &sim) { return sim.named_key(*platform_key, *dir); });
}

// Codes above 127 give -3. Code 0 gives 0 through character_key without typing anything.
int32_t key_action_with_code(uint8_t code, int32_t direction_code)
{
    return code > 127 ? -3 : character_key(code, direction_code);
}

int32_t key_action_with_platform_code(uint32_t code, int32_t direction_code)
{
    auto dir = direction_from_code(direction_code);
    if (code > 65535 || !dir)
        return -1;
    return with_simulator([&](simulator &sim) { return sim.platform_key(code, *dir); });
}

// Only printable ASCII, 32 to 126, is accepted.
int32_t key_ascii_action(uint32_t character, int32_t direction_code)
{
    return character < 32 || character > 126 ? -3 : character_key(character, direction_code);
}

int32_t key_unicode_action(uint32_t code_point, int32_t direction_code)
{
    return utf8_is_scalar(code_point) ? character_key(code_point, direction_code) : -3;
}

// Null text, or text that does not decode as UTF-8, gives -3. Empty text succeeds without making a
// simulator. The error string starts as "no input simulator" so the log names that case when get
// returns null; otherwise sim->text fills it in.
int32_t enter_text(const char *text)
{
    if (text == nullptr)
        return -3;
    return guarded<int32_t>(-1, [&] {
        auto decoded = utf8_decode(text);
        if (!decoded)
            return -3;
        if (decoded->empty())
            return 0;
        std::string error = "no input simulator";
        simulator *sim = t_simulator.get();
        if (sim != nullptr && sim->text(text_with_line_breaks(*decoded), error) == 0)
            return 0;
        // A text its caller stopped did what was asked: no failure to report.
        if (text_stop_requested())
            return -1;
        bridge_log_write(k_log_bridge, spdlog::level::err, "inputbridge: enter_text failed: {}", error);
        return -1;
    });
}

// In `levels`, bit 0 is shift and bit 1 is level3, so a character needing both gives 3. The
// function returns -5 when no key produces the character. U+0000 and null outputs give -3.
int32_t key_find_character(uint32_t code_point, uint32_t *platform_code, int32_t *levels)
{
    if (!utf8_is_scalar(code_point) || code_point == 0 || platform_code == nullptr || levels == nullptr)
        return -3;
    return with_simulator([&](simulator &sim) {
        auto key = sim.find_character(code_point);
        if (!key)
            return -5;
        *platform_code = key->code;
        *levels = (key->shift ? 1 : 0) | (key->level3 ? 2 : 0);
        return 0;
    });
}

// Returns 1 when the text fits and 0 when it does not. It gives -3 for null or undecodable text
// and -1 when there is no simulator.
int32_t enter_text_fits(const char *text)
{
    auto decoded = text != nullptr ? utf8_decode(text) : std::nullopt;
    if (!decoded)
        return -3;
    return with_simulator([&](simulator &sim) {
        return sim.text_fits(text_with_line_breaks(*decoded)) ? 1 : 0;
    });
}

// The characters the simulator lacks for this text, as UTF-8 the caller frees with free_string. It
// is null for bad input, no simulator or an exception.
char *text_missing_characters(const char *text)
{
    auto decoded = text != nullptr ? utf8_decode(text) : std::nullopt;
    if (!decoded)
        return nullptr;
    return guarded<char *>(nullptr, [&]() -> char * {
        simulator *sim = t_simulator.get();
        return sim != nullptr ? copy_out(utf8_encode(sim->lacking(text_with_line_breaks(*decoded)))) : nullptr;
    });
}

// A simulator made now would have borrowed nothing; one that was lost borrowed on an X server that
// went away with what it lent.
int32_t return_borrowed_keys(void)
{
    return guarded<int32_t>(-1, [] {
        // The simulator only if this thread already has one. Otherwise the result is 0 and nothing
        // is created.
        simulator *sim = t_simulator.existing();
        return sim != nullptr ? sim->return_borrowed() : 0;
    });
}

int32_t record_borrowed_keys(const char *path)
{
    // A null path gives -1.
    return path == nullptr ? -1 : guarded<int32_t>(-1, [&] { return borrowed_keys_record(path); });
}

int32_t record_held_input(const char *path)
{
    return path == nullptr ? -1 : guarded<int32_t>(-1, [&] { return held_input_record(path); });
}

namespace {

// Text holding a NUL is refused because the C string would end at it. Text that is not valid UTF-8
// is refused too. Both, like a missing clipboard or a failed read, give null.
char *read_selection(selection_kind kind)
{
    return guarded<char *>(nullptr, [&] () -> char * {
        clipboard *board = t_clipboard.get();
        auto text = board != nullptr ? board->read(kind) : std::nullopt;
        if (!text || text->find('\0') != std::string::npos || !utf8_decode(*text))
            return nullptr;
        return copy_out(*text);
    });
}

// Null or non-UTF-8 text gives -3. A missing clipboard or an exception gives -2. Otherwise the
// result is the backend's write result.
int32_t write_selection(selection_kind kind, const char *text)
{
    if (text == nullptr)
        return -3;
    return guarded<int32_t>(-2, [&] {
        std::string_view view(text);
        if (!utf8_decode(view))
            return -3;
        clipboard *board = t_clipboard.get();
        return board != nullptr ? board->write(kind, view) : -2;
    });
}

} // namespace

char *clipboard_get(void)
{
    return read_selection(selection_kind::clipboard);
}

int32_t clipboard_set(const char *text)
{
    return write_selection(selection_kind::clipboard, text);
}

char *primary_get(void)
{
    return read_selection(selection_kind::primary);
}

int32_t primary_set(const char *text)
{
    return write_selection(selection_kind::primary, text);
}

uint64_t clipboard_change_token(void)
{
    // Returns 0 when there is no clipboard or reading the token throws.
    return guarded<uint64_t>(0, [] {
        clipboard *board = t_clipboard.get();
        return board != nullptr ? board->owner_token() : 0;
    });
}

// Polls every 5 ms and returns 0 as soon as the token differs. It returns -1 once the deadline has
// passed. With timeout_ms 0, an unchanged token returns -1 at the first check.
int32_t clipboard_wait_change(uint64_t token, uint32_t timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (clipboard_change_token() == token) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

int32_t selections_save(void)
{
    return guarded<int32_t>(-2, [] {
        clipboard *board = t_clipboard.get();
        if (board == nullptr)
            return -2;
        bool saved = board->save(selection_kind::clipboard);
        // The primary save runs even when the clipboard save failed, because it comes first in the
        // &&.
        saved = board->save(selection_kind::primary) && saved;
        return saved ? 0 : -2;
    });
}

int32_t selections_restore(void)
{
    return guarded<int32_t>(-2, [] {
        clipboard *board = t_clipboard.get();
        if (board == nullptr)
            return -2;
        int restored = board->restore(selection_kind::clipboard);
        // Both selections are restored. A primary failure gives -2; otherwise the result is the
        // clipboard's restore result.
        return board->restore(selection_kind::primary) != 0 ? -2 : restored;
    });
}

int32_t display_hold(void)
{
    return with_simulator([](simulator &sim) { return sim.hold_display() ? 0 : -1; });
}

int32_t display_shared_with(void)
{
    return with_simulator([](simulator &sim) { return sim.shared_with(); });
}

int32_t focus_wait_handled(uint32_t timeout_ms)
{
    return with_simulator([&](simulator &sim) {
        return sim.focus_wait_handled(std::chrono::milliseconds(timeout_ms)) ? 0 : -1;
    });
}

int32_t focus_is_terminal(void)
{
    // The -1 for no simulator folds into 0, so this returns only 1 or 0.
    return with_simulator([](simulator &sim) { return sim.focus_is_terminal() ? 1 : 0; }) == 1 ? 1 : 0;
}

int32_t clipboard_wait_read(uint32_t timeout_ms)
{
    return guarded<int32_t>(-1, [&] {
        clipboard *board = t_clipboard.get();
        // Returns -1 when this thread has no clipboard.
        return board != nullptr ? board->await_read(std::chrono::milliseconds(timeout_ms)) : -1;
    });
}

void free_string(char *text)
{
    // Frees what copy_out allocated. A null pointer is allowed, since std::free ignores it.
    std::free(text);
}
