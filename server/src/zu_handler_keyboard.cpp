// Keyboard and text handlers: one key or character with modifiers, whole texts (typed, else pasted),
// and the focused field's text fetched through the clipboard.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "input/facade.h"
#include "input/keyboard/clipboard.h"
#include "input/keyboard/keyboard.h"
#include "inputbridge.h"
#include "zu_event.h"
#include "zu_event_params.h"
#include "zu_held_input.h"
#include "zu_logger.h"
#include "zu_server.h"
#include "zu_server_handler.h"

namespace {

// Select all, copy, then a click to leave the selection where the user had the caret.
bool copy_focused_field()
{
    uint64_t owner_before = host_clipboard_owner();
    // The modifier is pressed (op 0) and held across the clicks (op 2) of 'a' and 'c', turning
    // them into select-all and copy shortcuts.
    const uint32_t modifier = host_shortcut_modifier_key();
    if (input_key_action(modifier, 0) != 0)
        return false;
    // If select-all fails the modifier is still released, so it is not left held down.
    if (key_action_with_code('a', 2) != 0) {
        (void)input_key_action(modifier, 1);
        return false;
    }
    int32_t copied = key_action_with_code('c', 2);
    // The modifier is released even when the copy failed; either failure gives false.
    int32_t released = input_key_action(modifier, 1);
    if (copied != 0 || released != 0)
        return false;
    // An application copies when it handles the keystroke, a moment after it was posted; reading
    // the clipboard at once would return what was there before.
    host_wait_clipboard_owner_change(owner_before, std::chrono::milliseconds(500));
    // The wait's result is not checked: after 500 ms the clipboard is read whatever it holds, and
    // only the click's result decides success.
    return mouse_button(0, 2) == 0;
}

}  // namespace

bool zu_is_character_key(int32_t key)
{
    // Printable ASCII (32 to 126) and codes 128 to 0xDFFF are typed as characters; codes 0 to 31,
    // 127 and above 0xDFFF go through the protocol's key-code table. So 65 ('A') is a character,
    // 27 is not.
    return (key >= 32 && key <= 126) || (key >= 128 && key <= 0xDFFF);
}

int32_t zu_key_stroke(int32_t key, uint32_t modifiers, int32_t op)
{
    if (zu_is_character_key(key))
        return keyboard_char(static_cast<uint32_t>(key), modifiers, op);
    uint32_t bridge_key = 0;
    if (!ckey_from_protocol(static_cast<uint32_t>(key), &bridge_key))
        return -3;
    return keyboard_function_key(bridge_key, modifiers, op);
}

zu_event *handle_keyboard(bufferevent *, zu_event *request)
{
    if (request == nullptr || request->params == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Invalid key click event or parameters");
        return nullptr;
    }
    if (request->params_size != sizeof(zu_keyboard_request)) {
        ZU_LOG(ZU_LOG_ERROR, "Invalid keyboard parameter size: %zu", static_cast<size_t>(request->params_size));
        return nullptr;
    }
    const auto *p = static_cast<const zu_keyboard_request *>(request->params);
    // The cast turns a negative op into a large value, so one test rejects both below 0 and above
    // 2.
    if (static_cast<uint32_t>(p->op) >= 3) {
        ZU_LOG(ZU_LOG_ERROR, "Invalid key op (ZU): %d", p->op);
        return nullptr;
    }
    uint32_t bridge_key = 0;
    // Checked before the stroke so an unknown code is logged with its value rather than as a bare
    // error number.
    if (!zu_is_character_key(p->key) && !ckey_from_protocol(static_cast<uint32_t>(p->key), &bridge_key)) {
        ZU_LOG(ZU_LOG_ERROR, "Unknown ZU key code: 0x%X", static_cast<unsigned>(p->key));
        return nullptr;
    }
    int32_t rc = zu_key_stroke(p->key, p->modifiers, p->op);
    if (rc != 0)
        ZU_LOG(ZU_LOG_ERROR, "Keyboard input failed: error %d", rc);
    else
        zu_held_input_track_key(get_client_by_id(request->uid), p->key, p->op);
    return nullptr;
}

zu_event *handle_input_text(bufferevent *, zu_event *request)
{
    if (request == nullptr || request->params == nullptr)
        return nullptr;
    const char *text = static_cast<const zu_text_params *>(request->params)->text;
    // When typing fails the same text is pasted through the clipboard.
    if (text != nullptr && enter_text(text) != 0)
        clipboard_paste_text(text);
    return nullptr;
}

zu_event *handle_input_get(bufferevent *, zu_event *request)
{
    zu_event *response = assign_response(request, sizeof(zu_text_params));
    if (response == nullptr)
        return nullptr;
    char *copied = copy_focused_field() ? clipboard_get() : nullptr;
    if (copied != nullptr) {
        // strdup gives the response its own copy, so the clipboard string can be released at once.
        static_cast<zu_text_params *>(response->params)->text = strdup(copied);
        free_string(copied);
    }
    // With no text, from a failed copy or an empty clipboard, the response is freed and null
    // returned.
    if (static_cast<zu_text_params *>(response->params)->text == nullptr) {
        zu_free_event(response);
        return nullptr;
    }
    return response;
}
