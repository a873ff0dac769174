// Clipboard paste fallback: a text that cannot be typed is put on the clipboard, pasted with a
// keystroke, and the clipboard's earlier text is put back. Settings: section "input" of server.conf.
#pragma once

#include <cstdint>

struct zu_clipboard_config {
    uint8_t enabled;     // 1: the fallback may paste (default); 0: it refuses
    uint8_t use_ctrl_v;  // 1: Ctrl+V; 0: Shift+Insert (default)
};

// Reads "clipboard_fallback" ("1", "true", "on" or "yes" turn it on, any other value off) and
// "clipboard_paste_key" ("ctrl_v" selects Ctrl+V, any other value Shift+Insert) from the global
// configuration and logs the result; an absent key keeps the current value. Called by start_server.
void clipboard_helper_init();

// The process's settings (statically initialised to enabled, Shift+Insert).
zu_clipboard_config *clipboard_helper_get_config();

// Pastes a zero-terminated UTF-8 text into the focused application, then puts back what the
// clipboard and the primary selection held, in every form (an image, rich text). The text goes on
// both, since X11 applications paste Shift+Insert from either; a terminal is always sent
// Shift+Insert. On Wayland, where terminals cannot be told apart, a paste not read within 500 ms is
// sent Ctrl+Shift+V too (terminals paste the clipboard with it). 0 pasted and read by the focused application; -3 null or empty text; -4 fallback
// switched off (nothing is touched); -2 the selections cannot be saved whole (nothing is touched);
// else the first failure: writing a selection (-2, or -3 for invalid UTF-8), the keystroke (-1, -3),
// or -1 when the focused application did not read the text in time (the caller then types it).
// Input thread.
int32_t clipboard_paste_text(const char *text);
