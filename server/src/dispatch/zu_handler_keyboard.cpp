// Keyboard and text handlers: one key or character with modifiers, whole texts (typed, else pasted),
// and the focused field's text fetched through the clipboard. The handlers check and queue; the
// input thread types, and the fetched text is answered when it arrives.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "host/host.h"
#include "input/facade.h"
#include "input/input_queue.h"
#include "input/keyboard/clipboard.h"
#include "input/keyboard/keyboard.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "session/zu_client_manager.h"
#include "session/zu_held_input.h"
#include "core/zu_log_fold.h"
#include "core/zu_logger.h"
#include "core/zu_loop_post.h"
#include "app/zu_server.h"
#include "dispatch/zu_server_handler.h"
#include "core/zu_utils.h"

namespace {

// How long an application may take to copy after it handled the keystroke (or, when it cannot say
// so, after the keystroke). One that does not copy at all (a field without a copy shortcut) answers
// nothing, so this is all the input thread waits for it.
constexpr uint32_t k_copy_timeout_ms = 100;
// How long a busy application may take to handle the keystroke; one that copies later than the
// clipboard is put back would take the user's clipboard for the field's text.
constexpr uint32_t k_handled_timeout_ms = 1000;
// A fetch holds the input thread while the application copies: a phone may have one waiting, so
// repeated fetches cannot hold everyone's input.
constexpr uint32_t k_max_fetches_queued = 1;

// A client's text fetch while it waits or runs: the count goes down on the loop once the operation
// is gone, whether it ran or was dropped.
struct fetch_slot {
    uint32_t uid;
    explicit fetch_slot(uint32_t client_uid) : uid(client_uid) {}
    fetch_slot(const fetch_slot &) = delete;
    fetch_slot &operator=(const fetch_slot &) = delete;
    ~fetch_slot()
    {
        zu_loop_post([uid = uid] {
            if (zu_client *client = get_client_by_id(uid); client != nullptr && client->fetches_queued > 0)
                --client->fetches_queued;
        });
    }
};

zu_event *empty_text_response(const zu_event *request)
{
    zu_event *response = assign_response(request, sizeof(zu_text_params));
    if (response == nullptr)
        return nullptr;
    static_cast<zu_text_params *>(response->params)->text = strdup("");
    return response;
}

constexpr uint32_t k_key_right = 262;

// Select all, copy, then Right to end the selection (a click could move the focus). The clipboard
// is ours when the keystrokes go, so the text read afterwards is the one the application copied,
// never what the clipboard held before. Nothing when the application did not copy.
std::optional<std::string> copy_focused_field()
{
    if (input_selection_set(INPUT_CLIPBOARD, "") != 0)
        return std::nullopt;
    uint64_t ours = input_clipboard_token();
    const uint32_t modifier = host_shortcut_modifier_key();
    if (input_key_action(modifier, 0) != 0)
        return std::nullopt;
    bool sent = input_key_ascii('a', 2) == 0 && input_key_ascii('c', 2) == 0;
    if (input_key_action(modifier, 1) != 0 || !sent)
        return std::nullopt;
    // An application copies when it handles the keystroke, a moment after it was posted.
    (void)input_focus_wait_handled(k_handled_timeout_ms);
    if (input_clipboard_wait_change(ours, k_copy_timeout_ms) != 0)
        return std::nullopt;
    auto text = input_selection_get(INPUT_CLIPBOARD);
    (void)input_key_action(k_key_right, 2);
    return text;
}

// The focused field's text, or nothing. In a terminal Control with a letter goes to the program
// inside (Ctrl+C would interrupt it), so nothing is fetched there; the user's clipboard and
// primary selection are put back as they were.
std::optional<std::string> focused_field_text()
{
    if (!input_has_clipboard()) {
        ZU_LOG(ZU_LOG_WARN, "The focused field's text cannot be fetched: the %s input backend has no clipboard",
               input_backend_name());
        return std::nullopt;
    }
    // Another server on the display must not change the selections in the middle.
    if (input_hold_display() != 0)
        return std::nullopt;
    if (input_focus_is_terminal()) {
        ZU_LOG(ZU_LOG_DEBUG, "Text fetch: the focused window is a terminal; nothing is fetched");
        return std::nullopt;
    }
    if (input_selections_save() != 0) {
        ZU_LOG(ZU_LOG_WARN, "Text fetch: the clipboard cannot be saved whole, so it is left alone");
        return std::nullopt;
    }
    auto text = copy_focused_field();
    if (input_selections_restore() != 0)
        ZU_LOG(ZU_LOG_WARN, "Text fetch: the clipboard could not be put back as it was");
    return text;
}

// Input thread: the focused field's text, answered along the route; an empty text when there is
// none, so that the phone never waits for an answer that does not come.
void fetch_and_answer(const zu_event &head, const zu_reply_route &route)
{
    std::string text = focused_field_text().value_or("");
    zu_event *response = assign_response(&head, sizeof(zu_text_params));
    if (response == nullptr)
        return;
    auto *block = static_cast<zu_text_params *>(response->params);
    block->text = strdup(text.c_str());
    if (block->text == nullptr) {
        zu_free_event(response);
        return;
    }
    zu_send_later(route, response);
}

// Input thread: a text is typed through keys, unless the keys it lacks cannot be borrowed at once
// (then a paste brings it in one go) or typing fails (but not when it was stopped: a paste would
// bring in the whole text the user just stopped). Where neither a key nor a paste can bring a
// character (Wayland without a clipboard), the characters left out are named.
void type_text(const std::string &text)
{
    bool can_paste = input_has_clipboard();
    if (can_paste && !input_text_fits(text.c_str())) {
        ZU_LOG(ZU_LOG_DEBUG, "Text of %zu bytes has characters no key can type at once: pasting it", text.size());
        if (clipboard_paste_text(text.c_str()) == 0)
            return;
    }
    if (input_enter_text(text.c_str()) == 0 || input_queue_cancelled())
        return;
    if (can_paste && clipboard_paste_text(text.c_str()) == 0)
        return;
    std::string missing = input_missing_characters(text.c_str());
    if (!missing.empty())
        ZU_LOG(ZU_LOG_WARN, "Could not type \"%s\": the keyboard layout has no key for them and the %s input "
               "backend could not paste them", missing.c_str(), input_backend_name());
}

// Input thread, after a character key failed: when the layout lacks the character and the backend
// cannot add a key for it (Wayland), a click brings it in like a one-character text (pasted, or
// named); a press or release alone can only be named. False when that was not the failure.
bool bring_missing_character(int32_t key, int32_t op)
{
    if (!zu_is_character_key(key))
        return false;
    std::string character = zu_utf8_of(static_cast<uint32_t>(key));
    if (input_missing_characters(character.c_str()).empty())
        return false;
    if (op == 2)
        type_text(character);
    else
        ZU_LOG(ZU_LOG_WARN, "Could not %s \"%s\": the keyboard layout has no key for it", op == 0 ? "press" : "release",
               character.c_str());
    return true;
}

}  // namespace

bool zu_is_character_key(int32_t key)
{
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
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid key click event or parameters");
        return nullptr;
    }
    if (request->params_size != sizeof(zu_keyboard_request)) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid keyboard parameter size: %zu", static_cast<size_t>(request->params_size));
        return nullptr;
    }
    const auto *p = static_cast<const zu_keyboard_request *>(request->params);
    if (static_cast<uint32_t>(p->op) >= 3) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Invalid key op (ZU): %d", p->op);
        return nullptr;
    }
    uint32_t bridge_key = 0;
    if (!zu_is_character_key(p->key) && !ckey_from_protocol(static_cast<uint32_t>(p->key), &bridge_key)) {
        ZU_LOG_FOLDED(ZU_LOG_ERROR, zu_current_peer(), "Unknown ZU key code: 0x%X", static_cast<unsigned>(p->key));
        return nullptr;
    }
    // Held keys are recorded as the strokes are queued, so that a release queued when the session
    // ends follows them.
    zu_held_input_track_key(get_client_by_id(request->uid), p->key, p->op);
    input_queue_call(request->uid, [key = p->key, modifiers = p->modifiers, op = p->op] {
        if (int32_t rc = zu_key_stroke(key, modifiers, op); rc != 0 && !bring_missing_character(key, op))
            ZU_LOG(ZU_LOG_ERROR, "Keyboard input failed: error %d", rc);
    }, p->op == 1 ? INPUT_OP_RELEASE : INPUT_OP_INPUT);
    return nullptr;
}

zu_event *handle_input_text(bufferevent *, zu_event *request)
{
    if (request == nullptr || request->params == nullptr)
        return nullptr;
    const char *text = static_cast<const zu_text_params *>(request->params)->text;
    if (text != nullptr)
        input_queue_call(request->uid, [copy = std::string(text)] { type_text(copy); });
    return nullptr;
}

zu_event *handle_input_get(bufferevent *, zu_event *request)
{
    if (request == nullptr)
        return nullptr;
    zu_client *client = get_client_by_id(request->uid);
    if (client != nullptr && client->fetches_queued >= k_max_fetches_queued) {
        ZU_LOG(ZU_LOG_DEBUG, "Text fetch of client %u answered empty: one is still waiting", client->uid);
        return empty_text_response(request);
    }
    if (client != nullptr)
        ++client->fetches_queued;
    zu_event head{request->type, request->kind, request->index, request->uid, nullptr, 0};
    auto slot = std::make_shared<fetch_slot>(request->uid);
    input_queue_call(request->uid, [head, route = zu_current_reply_route(), slot] { fetch_and_answer(head, route); });
    return nullptr;
}
