// The server's one way into the input bridge: pointer motion, buttons, wheel steps, keys, texts and
// the clipboard. The calls run on the input thread, where input_queue.h queues them; the network
// loop never calls them itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Directions: 0 press, 1 release, 2 click. Wheel directions: 0 up, 1 down, 2 left, 3 right.
// Results: 0, or the bridge's error: -1 no input simulator or an event could not be made, -3 an
// argument was rejected. No state, no lock.

// Moves the pointer by (dx, dy) pixels from where it is.
[[nodiscard]] int32_t input_mouse_move(int32_t dx, int32_t dy);
// Bridge buttons: 0 left, 1 middle, 2 right, 5-8 one wheel step up, down, left, right.
[[nodiscard]] int32_t input_mouse_button(uint32_t button, int32_t direction);
// A bridge key code; -3 for a code that names no key on this platform.
[[nodiscard]] int32_t input_key_action(uint32_t key, int32_t direction);
// `amount` single wheel steps (none for 0 or less) in a wheel direction. -3 for a direction above
// 3 (nothing posted); the first failing step's result (the steps before it stay done). Logs both.
[[nodiscard]] int32_t input_mouse_scroll(int32_t amount, int32_t direction);

// The key that produces a character in the current layout (-3 outside Unicode scalar values).
[[nodiscard]] int32_t input_key_character(uint32_t code_point, int32_t direction);
// The key of an ASCII character (0-127) in the current layout.
[[nodiscard]] int32_t input_key_ascii(uint8_t code, int32_t direction);
// Raw events of the platform's own key code.
[[nodiscard]] int32_t input_key_platform(uint32_t code, int32_t direction);
// The platform key that produces the character in the current layout and whether it needs Shift
// and AltGr (the third level); nothing when no key of the layout produces it.
struct input_layout_key {
    uint32_t code;
    bool shift;
    bool level3;
};
[[nodiscard]] std::optional<input_layout_key> input_find_character(uint32_t code_point);

// Types a UTF-8 text (0, -1, -3 as enter_text); on the input thread a cancelled operation's text
// stops before its next key, with -1. Fits: whether it can be typed at once.
[[nodiscard]] int32_t input_enter_text(const char *text);
[[nodiscard]] bool input_text_fits(const char *text);
// The characters of a text that input_enter_text cannot type, as UTF-8 ("" when it can type all).
[[nodiscard]] std::string input_missing_characters(const char *text);

// Chooses the platform backend ("auto", "x11", "portal", "gnome", "kde", "wlroots"), before the input
// thread starts; `state_dir` keeps what a backend remembers between runs. 0, or -3 for an unknown name.
[[nodiscard]] int32_t input_select_backend(const char *name, const char *state_dir);
// The chosen backend: "x11", "portal", "gnome", "kde", "wlroots" or "macos".
[[nodiscard]] const char *input_backend_name();
// Whether the backend offers a clipboard (the paste fallback and the text fetch need one).
[[nodiscard]] bool input_has_clipboard();
// The next input asks the desktop again for remote input the user refused in its dialog.
void input_consent_ask_again();
// Whether the backend can post input now (false while the compositor's remote desktop is gone or
// the user refused the dialog). Any thread: answered from what the bridge last saw.
[[nodiscard]] bool input_backend_active();
// Calls `changed` on a thread of the bridge's each time the compositor leaves or comes back.
void input_backend_watch(void (*changed)(int32_t active, void *context));
// Input thread: makes the simulator now where it is missing or was lost. 1 made, 0 there, -1 cannot.
[[nodiscard]] int32_t input_prepare();

// Gives back the keys borrowed for characters the layout lacks once nothing may read them.
void input_return_borrowed_keys();
// Records borrowed keys in the file at `path`, first giving back what a crashed run left bound;
// called once at start, before the input thread.
[[nodiscard]] int32_t input_record_borrowed_keys(const char *path);
// Records the keys and buttons held down in the file at `path`, first releasing what a server that
// ended abruptly left down; called once at start, before the input thread. The number released, or
// -1 when that could not be done.
[[nodiscard]] int32_t input_record_held_input(const char *path);

// The clipboard, and the primary selection X11 applications paste with Shift+Insert.
enum input_selection { INPUT_CLIPBOARD, INPUT_PRIMARY };
// The selection's text; nothing when it holds none or cannot be read.
[[nodiscard]] std::optional<std::string> input_selection_get(input_selection which);
// 0, -2 when the selection cannot be taken, -3 for invalid UTF-8.
[[nodiscard]] int32_t input_selection_set(input_selection which, const char *text);
// Waits until the focused application read a text put on a selection: 0, or -1 after the timeout.
[[nodiscard]] int32_t input_selection_wait_read(uint32_t timeout_ms);
// Saves the clipboard and the primary selection whole (0, or -2 when they cannot be), and puts them
// back (0, or -2).
[[nodiscard]] int32_t input_selections_save();
[[nodiscard]] int32_t input_selections_restore();
// Takes the display for this server's input before a paste (0, or -1 when another server kept it).
[[nodiscard]] int32_t input_hold_display();
// The pid of another server whose input on the same display the last operations waited for; 0 when none.
[[nodiscard]] int32_t input_display_shared_with();
// Waits until the focused application handled the input posted so far (0), or -1 when it cannot tell.
[[nodiscard]] int32_t input_focus_wait_handled(uint32_t timeout_ms);
// Whether the focused window belongs to a terminal emulator.
[[nodiscard]] bool input_focus_is_terminal();
// A token of the clipboard's owner, and a wait until it changes (0, or -1 after the timeout).
[[nodiscard]] uint64_t input_clipboard_token();
[[nodiscard]] int32_t input_clipboard_wait_change(uint64_t token, uint32_t timeout_ms);
