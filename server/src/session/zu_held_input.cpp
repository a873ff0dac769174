// Held buttons and keys per client, released when the client's session ends.
#include "session/zu_held_input.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "input/facade.h"
#include "input/input_queue.h"
#include "session/zu_client_manager.h"
#include "core/zu_logger.h"
#include "dispatch/zu_server_handler.h"

namespace {

// Room for one more key. False when memory runs out (the key is then not recorded).
bool grow(zu_held_input &held)
{
    // Capacity grows 0, 8, 16, 32 and so on, doubling whenever the array is full; the first
    // realloc of a null pointer acts as malloc, and on failure the old array stays owned and
    // intact.
    if (held.key_count < held.key_capacity)
        return true;
    uint32_t capacity = held.key_capacity == 0 ? 8 : held.key_capacity * 2;
    auto *keys = static_cast<int32_t *>(realloc(held.keys, capacity * sizeof(int32_t)));
    if (keys == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Out of memory recording held keys");
        return false;
    }
    held.keys = keys;
    held.key_capacity = capacity;
    return true;
}

}  // namespace

void zu_held_input_track_button(zu_client *client, int32_t button, int32_t direction)
{
    // Buttons are bits of a 32-bit mask, so only 0 to 31 can be recorded.
    if (client == nullptr || button < 0 || button > 31)
        return;
    // A click (direction 2) matches neither branch, since it ends up released, so the mask stays
    // as it was.
    if (direction == 0)
        client->held.buttons |= 1u << button;
    else if (direction == 1)
        client->held.buttons &= ~(1u << button);
}

void zu_held_input_track_key(zu_client *client, int32_t key, int32_t op)
{
    // A click presses and releases in one action, so it leaves nothing held.
    if (client == nullptr || op == 2)
        return;
    zu_held_input &held = client->held;
    int32_t *end = held.keys + held.key_count;
    int32_t *found = std::find(held.keys, end, key);
    // A release removes the key and shifts the later ones down, keeping press order; releasing an
    // unrecorded key changes nothing. A press is added only once, so one release clears a key
    // pressed twice.
    if (op == 1 && found != end) {
        std::copy(found + 1, end, found);
        --held.key_count;
    } else if (op == 0 && found == end && grow(held)) {
        held.keys[held.key_count++] = key;
    }
}

bool zu_held_input_any(const zu_client *client)
{
    return client->held.buttons != 0 || client->held.key_count != 0;
}

void zu_held_input_release_all(zu_client *client)
{
    zu_held_input &held = client->held;
    // The keys are copied newest first, so keys pressed as A then Shift are released Shift then A.
    std::vector<int32_t> keys(std::make_reverse_iterator(held.keys + held.key_count),
                              std::make_reverse_iterator(held.keys));
    uint32_t buttons = held.buttons;
    // The record is emptied before the release is queued, and the lambda owns its copies, so the
    // record may be freed (as cleanup does right after) before the queued call runs.
    free(held.keys);
    held = {};
    if (keys.empty() && buttons == 0)
        return;
    // Queued after the client's own events, which may still be waiting to be played.
    input_queue_call(client->uid, [keys = std::move(keys), buttons, uid = client->uid] {
        for (int32_t key : keys) {
            ZU_LOG(ZU_LOG_DEBUG, "Releasing key 0x%X left down by client %u", static_cast<unsigned>(key), uid);
            if (int32_t rc = zu_key_stroke(key, 0, 1); rc != 0)
                ZU_LOG(ZU_LOG_WARN, "Failed to release key 0x%X: error %d", static_cast<unsigned>(key), rc);
        }
        for (uint32_t button = 0; button < 32; ++button) {
            if ((buttons & (1u << button)) == 0)
                continue;
            ZU_LOG(ZU_LOG_DEBUG, "Releasing button %u left down by client %u", button, uid);
            if (int32_t rc = input_mouse_button(button, 1); rc != 0)
                ZU_LOG(ZU_LOG_WARN, "Failed to release button %u: error %d", button, rc);
        }
    }, INPUT_OP_MUST_RUN);
}
