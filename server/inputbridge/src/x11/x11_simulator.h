// The X11 input simulator of one thread: its connection, the layout it types with, the keys it
// borrowed, and the keys and buttons it holds.
#pragma once

#include "backend.h"
#include "x11_display.h"
#include "x11_keymap.h"
#include "x11_spare.h"

#include <set>

struct simulator {
    display_ptr dpy;
    int xkb_event_base = 0;
    bool map_stale = true;
    keymap map;
    spare_pool spares;
    std::set<KeyCode> held_keys;
    std::set<unsigned> held_buttons;
};

// Brings the layout up to date: reads the map again after a mapping change and indexes it for the
// current group and locks. False when the server does not answer with a map.
bool simulator_refresh(simulator &sim);

// The key that types `sym`, or the character `c` when it is not U+0000: a key of the current layout,
// else a spare key bound to it.
std::optional<key_place> simulator_place(simulator &sim, KeySym sym, char32_t c);

// Posts one key event and keeps the held keys and the spare keys' use up to date.
void simulator_post_key(simulator &sim, KeyCode keycode, bool down);
