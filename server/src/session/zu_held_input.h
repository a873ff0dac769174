// Buttons and keys a client pressed and has not released yet, so that they can be released when its
// session ends: a phone that drops off the network mid-drag must not leave a button or key stuck.
#pragma once

#include <cstdint>

struct zu_client;

struct zu_held_input {
    uint32_t buttons;       // bit n: facade button n is down
    uint32_t key_count;
    uint32_t key_capacity;
    int32_t *keys;          // owned (malloc): protocol keys (characters or key codes) that are down
};

// Records the effect of a successful button or key action of the client (direction or op: 0 press,
// 1 release, 2 click). A null client is ignored.
void zu_held_input_track_button(zu_client *client, int32_t button, int32_t direction);
void zu_held_input_track_key(zu_client *client, int32_t key, int32_t op);
// Whether the client holds any button or key down.
bool zu_held_input_any(const zu_client *client);
// Releases, in reverse order of pressing the keys, everything the client still holds, and frees
// the record's memory.
void zu_held_input_release_all(zu_client *client);
