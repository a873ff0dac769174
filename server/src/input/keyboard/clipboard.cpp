// Clipboard paste fallback: the selections saved whole, the text put on them, the paste keystroke,
// then the saved selections put back once the focused application has read the pasted text. Like
// every input operation it runs on the input thread, one at a time.
#include "input/keyboard/clipboard.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>

#include "input/facade.h"
#include "host/host.h"
#include "input/keyboard/keyboard.h"
#include "config/zu_config.h"
#include "core/zu_logger.h"

namespace {

zu_clipboard_config g_clipboard_config = {1, 0};

constexpr auto k_pause = std::chrono::milliseconds(10);

// The target application asks for the clipboard only after it has handled the keystroke, on X11
// often well past 10 ms and later still when it is busy; putting the earlier text back before it
// read the pasted one makes it paste the earlier text. So the restore waits until the pasted text
// was read, for this long at most (only the input thread waits).
constexpr uint32_t k_restore_timeout_ms = 3000;

constexpr uint32_t k_key_v = 31;  // character key: the key that types "v" in the layout in use
constexpr uint32_t k_key_insert = 163;


bool is_on_word(const char *value)
{
    for (const char *word : {"1", "true", "on", "yes"})
        if (strcmp(value, word) == 0)
            return true;
    return false;
}

// macOS has no Insert key and pastes with Command+V: there that is the one paste keystroke.
#ifdef __APPLE__
constexpr bool k_has_insert_key = false;
constexpr const char *k_v_label = "Command+V";
#else
constexpr bool k_has_insert_key = true;
constexpr const char *k_v_label = "Ctrl+V";
#endif

// Terminals read Ctrl+V as a control character: they paste with Shift+Insert whatever the setting.
bool paste_with_v()
{
    return !k_has_insert_key || (g_clipboard_config.use_ctrl_v != 0 && !input_focus_is_terminal());
}

const char *paste_key_label()
{
    return paste_with_v() ? k_v_label : "Shift+Insert";
}

// Modifiers down, key clicked, modifiers up, 10 ms apart: the first error, else the releases' result.
int32_t send_keystroke(std::initializer_list<uint32_t> modifiers, uint32_t key)
{
    int32_t r = 0;
    size_t pressed = 0;
    for (auto m = modifiers.begin(); m != modifiers.end() && r == 0; ++m, ++pressed) {
        r = input_key_action(*m, 0);
        std::this_thread::sleep_for(k_pause);
    }
    if (r == 0)
        r = input_key_action(key, 2);
    std::this_thread::sleep_for(k_pause);
    for (auto m = modifiers.begin(); pressed > 0; ++m, --pressed)
        if (int32_t released = input_key_action(*m, 1); r == 0)
            r = released;
    return r;
}

int32_t send_paste_keystroke()
{
    bool ctrl_v = paste_with_v();
    ZU_LOG(ZU_LOG_DEBUG, "clipboard fallback: sending %s", paste_key_label());
    return ctrl_v ? send_keystroke({host_shortcut_modifier_key()}, k_key_v) : send_keystroke({ZU_BRIDGE_KEY_SHIFT}, k_key_insert);
}

// Where the focused window cannot be told a terminal (Wayland), a terminal reads Shift+Insert as a
// paste of the primary selection, which a remote-desktop session cannot own: it never reads the
// clipboard. A paste nobody has read this long after its keystroke is sent the terminals' own
// clipboard key, Ctrl+Shift+V, too; applications read a paste within a few ms when not busy.
constexpr uint32_t k_terminal_retry_ms = 500;

bool terminals_unknown()
{
    return k_has_insert_key && strcmp(input_backend_name(), "x11") != 0;
}

// Waits until the focused application read the pasted text: true once it did.
bool paste_read()
{
    if (!terminals_unknown() || paste_with_v())
        return input_selection_wait_read(k_restore_timeout_ms) == 0;
    if (input_selection_wait_read(k_terminal_retry_ms) == 0)
        return true;
    ZU_LOG(ZU_LOG_DEBUG, "clipboard fallback: not read after %u ms; sending Ctrl+Shift+V, the terminals' paste key",
           k_terminal_retry_ms);
    return send_keystroke({ZU_BRIDGE_KEY_CONTROL, ZU_BRIDGE_KEY_SHIFT}, k_key_v) == 0 &&
           input_selection_wait_read(k_restore_timeout_ms - k_terminal_retry_ms) == 0;
}

}  // namespace

void clipboard_helper_init()
{
    if (const char *value = zu_config_get(&config, "input", "clipboard_fallback"))
        g_clipboard_config.enabled = is_on_word(value) ? 1 : 0;
    if (const char *value = zu_config_get(&config, "input", "clipboard_paste_key"))
        g_clipboard_config.use_ctrl_v = strcmp(value, "ctrl_v") == 0 ? 1 : 0;
    ZU_LOG(ZU_LOG_INFO, "Clipboard helper initialized: enabled=%d, paste_key=%s", g_clipboard_config.enabled,
           paste_key_label());
}

zu_clipboard_config *clipboard_helper_get_config()
{
    return &g_clipboard_config;
}

int32_t clipboard_paste_text(const char *text)
{
    if (text == nullptr || text[0] == '\0')
        return -3;
    if (g_clipboard_config.enabled == 0) {
        ZU_LOG(ZU_LOG_DEBUG, "Clipboard fallback disabled by config");
        return -4;
    }
    // Another server on the display must not put its texts on the selections in the middle.
    if (int32_t held = input_hold_display(); held != 0)
        return held;
    // What the user keeps there (an image, rich text) must come back whole, or not be touched.
    if (input_selections_save() != 0) {
        ZU_LOG(ZU_LOG_DEBUG, "clipboard fallback: the clipboard cannot be saved whole; not pasting");
        return -2;
    }
    int32_t r = input_selection_set(INPUT_CLIPBOARD, text);
    if (r == 0)
        r = input_selection_set(INPUT_PRIMARY, text);
    if (r == 0)
        r = send_paste_keystroke();
    if (r == 0 && !paste_read()) {
        ZU_LOG(ZU_LOG_DEBUG, "clipboard fallback: the focused application did not read the pasted text within %u ms",
               k_restore_timeout_ms);
        r = -1;
    }
    if (input_selections_restore() != 0)
        ZU_LOG(ZU_LOG_WARN, "clipboard fallback: the clipboard could not be put back as it was");
    return r;
}
