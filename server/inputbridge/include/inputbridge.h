// Native input bridge: synthetic pointer, key and text input and plain-text clipboard access (C API).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every function works on instances of the calling thread: an input simulator and a clipboard
// connection, each created at the thread's first use, created again on every call while missing, and
// disposed when the thread ends (the simulator then releases every key and button it still holds and
// gives back the keycodes it borrowed). No function lets an error unwind into the caller.
//
// Directions: 0 press, 1 release, 2 click (press, then release).
// Results: 0 success; -1 no input simulator or an event could not be made; -2 clipboard unreachable
// or write refused; -3 argument rejected (checked before any instance is touched: nothing is created,
// nothing is posted).
//
// Diagnostics go to standard error. SPDLOG_LEVEL filters them by logger name (the loggers are
// "inputbridge" and "inputbridge::simulate"; default: errors of both only); SPDLOG_COLOR chooses the
// colour style ("always", "never", default "auto"). A process that has already registered a logger
// named "inputbridge" keeps it and its settings.

// Chooses the backend of the instances created from now on (call it before the first input):
// "auto" (Linux: X11 in an X11 session, else KWin's fake input where KWin grants it, else the
// RemoteDesktop portal), or on Linux "x11", "portal" (the desktop's RemoteDesktop portal; the user
// consents in a dialog), "gnome" (GNOME's own remote desktop interface: no dialog) or "kde" (KWin's
// fake input, granted by the installed .desktop file: no dialog). Without a call, Linux uses X11.
// `state_dir` (may be null) is the folder where a backend keeps what it must remember between runs,
// such as the portal's restore token. 0, or -3 for a name this build does not offer.
int32_t select_backend(const char *name, const char *state_dir);

// 1 when the chosen backend offers a clipboard, else 0 (clipboard_get then always answers null).
int32_t clipboard_available(void);

// Forgets that the user refused remote input in the desktop's dialog, so that the next input asks
// again (the portal backend; nothing to do elsewhere).
void consent_ask_again(void);

// The chosen backend's name: "x11", "portal", "gnome", "kde" or "macos".
const char *selected_backend(void);

// 1 while the chosen backend can post input, 0 while it cannot: the X display is gone (its X server
// stopped and none is back yet, or DISPLAY names none), GNOME's remote-desktop interface is not on
// the session bus (its compositor stopped and none is back yet), or the user refused the portal's
// dialog. Answers at once from what the bridge last saw, on any thread.
int32_t backend_input_active(void);

// Calls `changed` on a thread of the bridge's (it must not block there) each time
// backend_input_active() changes because the display or compositor left or came back. Set it before
// the first input; null stops the calls.
void backend_input_watch(void (*changed)(int32_t active, void *context), void *context);

// Makes the calling thread's input simulator, and its clipboard connection where the backend has a
// clipboard, now where they are missing or were lost (a display or compositor came back), so that
// the next input does not wait for their set-up. 1 a new simulator was made, 0 one was there, -1
// none can be made now (the next input tries again).
int32_t prepare_input(void);

// Moves the pointer by (x, y) when the low byte of `mode` is 1, else to (x, y). 0 or -1.
int32_t move_mouse(int32_t x, int32_t y, int32_t mode);

// Button codes: 0 left, 1 middle, 2 right, 3 left, 4 right; 5-8 one wheel step up, down, left, right
// (a wheel release posts nothing). 0 or -1; -1 also for a code above 8.
int32_t mouse_button(uint32_t button, int32_t direction);

// A bridge key code: 0-9 the digits, 10-35 the letters a-z (typed through the keyboard layout), the
// others named keys. 0, -1, or -3 for a code that names no key on this platform.
int32_t key_action(uint32_t key, int32_t direction);

// The key of the character with this code. 0, -1, or -3 for a code above 127.
int32_t key_action_with_code(uint8_t code, int32_t direction);

// Raw events of the platform's own key code (an X keycode on X11). 0, or -1 for a code the platform
// has no key for (always above 65535).
int32_t key_action_with_platform_code(uint32_t code, int32_t direction);

// The key of a printable ASCII character. 0, -1, or -3 outside 32 to 126.
int32_t key_ascii_action(uint32_t character, int32_t direction);

// The key that produces this character in the current layout, without or with Shift (no Shift is
// added; AltGr is, for a character on the third level); a character no key produces goes through a
// spare keycode. U+0000 posts nothing.
// 0, -1, or -3 for a value that is not a Unicode scalar value.
int32_t key_unicode_action(uint32_t code_point, int32_t direction);

// The platform key code (an X keycode on X11) that produces the character in the current layout and
// group, and in *levels the shifts it needs: bit 0 Shift, bit 1 the third-level shift (AltGr; the
// key_unicode_action of that character holds it itself). Main-block keys are found before keypad
// keys. 0 found; -5 no key of the layout produces it on those levels; -3 not a Unicode scalar value
// or a null output; -1 no input simulator.
int32_t key_find_character(uint32_t code_point, uint32_t *platform_code, int32_t *levels);

// Types a zero-terminated UTF-8 text into the focused application, whatever the layout. A tab is a Tab
// click; CR, LF and CR LF are one Return each. Modifiers held through the simulator are lifted for the
// text and pressed again after it. Characters the layout lacks go through borrowed keys, never
// rebound while an application may still be reading their earlier character (the call waits for
// that instead). 0, -1 (the text stops where it failed, or where its stop check asked it to), or
// -3 for null or invalid UTF-8.
int32_t enter_text(const char *text);

// Sets the calling thread's stop check of enter_text: it is asked before each character, and when
// it answers nonzero the text ends there with -1, the modifiers it lifted pressed again as at a
// text's end (nothing else stays down: each character's keys are released before the next one).
// Null removes it. The check runs on the calling thread and must answer at once.
void enter_text_stop_check(int32_t (*should_stop)(void *context), void *context);

// 1 when enter_text can type the text at once: every character it lacks in the layout fits on a
// borrowed key without waiting; 0 when it would have to wait (a paste serves such a text better);
// -3 for null or invalid UTF-8; -1 no input simulator.
int32_t enter_text_fits(const char *text);

// The characters of the text (each once, as UTF-8, owned by the caller: free_string) that
// enter_text cannot type because the layout lacks them and the backend cannot add keys (Wayland);
// "" when it can type them all; null for null or invalid UTF-8 or without an input simulator.
char *text_missing_characters(const char *text);

// Gives back the keys borrowed for characters the layout lacks that no application may still be
// reading (a few seconds after their last stroke), so that other tools find them empty again. The
// number of keys still borrowed: 0 when the thread has no input simulator (none is made for this),
// or only one that was lost with its display.
int32_t return_borrowed_keys(void);

// Records the keys this process borrows in the file at `path` (removed when none is borrowed), after
// giving back the keys an earlier process recorded there and left bound when it ended abruptly.
// Call before the first input. 0, or -1 when the earlier record could not be given back.
int32_t record_borrowed_keys(const char *path);

// Records the keys and buttons this process holds down in the file at `path` (removed when none is
// held), after releasing those an earlier process recorded there and left down when it ended
// abruptly (the display would keep them pressed). Call before the first input. The number of keys
// and buttons released, or -1 when the display could not be reached.
int32_t record_held_input(const char *path);

// The clipboard's text as a new zero-terminated UTF-8 string owned by the caller, who gives it back
// with free_string. Null when the clipboard holds no text, cannot be reached in time, or its text
// contains U+0000 or is not valid UTF-8.
char *clipboard_get(void);

// Puts a copy of the text on the clipboard; it stays there after the call until another client takes
// the clipboard. 0, -2 when the clipboard cannot be taken, -3 for null or invalid UTF-8.
int32_t clipboard_set(const char *text);

// The primary selection (what X11 applications paste with Shift+Insert or the middle button) as
// clipboard_get and clipboard_set do for the clipboard; on platforms without one, the clipboard.
char *primary_get(void);
int32_t primary_set(const char *text);

// Waits until the application of the focused window has read a text this process put on the
// clipboard or the primary selection since its last write, as a paste does a moment after its
// keystroke (reads by other applications, such as a clipboard manager, do not count). 0 once it was
// read; -1 when `timeout_ms` passed first or no text of ours is there any more.
int32_t clipboard_wait_read(uint32_t timeout_ms);

// Saves what the clipboard and the primary selection hold now, in every form their owners offer
// (an image, rich text, up to 16 MiB each), to be put back by selections_restore. 0, or -2 when one
// of them cannot be saved whole: the caller should then leave them alone. Where the backend knows
// only text, their texts are saved.
int32_t selections_save(void);
// Puts back what selections_save took; a selection that was empty is emptied. 0, or -2.
int32_t selections_restore(void);

// Takes the display for this process's input (as every input call does) before an operation that
// spans several calls, such as a paste: 0, or -1 when another process kept it for 5 s.
int32_t display_hold(void);

// The pid of another process that posted input on the same display and that this thread's last
// operations had to wait for (one process posts at a time: the first takes the display, the second
// waits until its input pauses; an operation fails with -1 after waiting 5 s), forgotten once
// asked; 0 when none.
int32_t display_shared_with(void);

// Waits until the focused application has handled the input posted so far, by a ping (the
// _NET_WM_PING convention) sent after it: 0 once it answered; -1 when it offers no ping or did not
// answer within `timeout_ms`.
int32_t focus_wait_handled(uint32_t timeout_ms);

// 1 when the focused window belongs to a terminal (Control with a letter is a control character
// there, Ctrl+C an interrupt), else 0.
int32_t focus_is_terminal(void);

// A token of the clipboard's current owner that changes when an application copies; 0 when unknown.
uint64_t clipboard_change_token(void);
// Waits until the token differs from `token` (an application copied): 0, or -1 after `timeout_ms`.
int32_t clipboard_wait_change(uint64_t token, uint32_t timeout_ms);

// Gives back a string from clipboard_get; null does nothing.
void free_string(char *text);

#ifdef __cplusplus
}
#endif
