// The X11 input simulator of one thread: its connection, the layout it types with, the keys it
// borrowed, and the keys and buttons it holds.
#pragma once

#include "linux_backends.h"
#include "x11_claim.h"
#include "x11_display.h"
#include "x11_held.h"
#include "x11_keymap.h"
#include "x11_spare.h"

#include <set>

struct x11_simulator;
// Takes the display's input claim before posting, waiting a while for another process; false when
// that process kept it.
bool simulator_claim(x11_simulator &sim);

struct x11_simulator final : simulator {
    display_ptr dpy;
    int xkb_event_base = 0;
    bool map_stale = true;
    keymap map;
    spare_pool spares;
    display_claim claim;
    std::set<KeyCode> held_keys;
    std::set<unsigned> held_buttons;

    ~x11_simulator() override;
    std::chrono::milliseconds double_click_interval() override;
    int move(int32_t x, int32_t y, bool relative) override;
    int press_button(button b, bool down, int clicks) override;
    int wheel(button b) override;
    int named_key(uint32_t platform_key, direction dir) override;
    int platform_key(uint32_t code, direction dir) override;
    int character_key(char32_t c, direction dir) override;
    int text(std::u32string_view text, std::string &error) override;
    bool text_fits(std::u32string_view text) override;
    // Spare keys take every character the layout lacks.
    std::u32string lacking(std::u32string_view) override { return {}; }
    std::optional<layout_key> find_character(char32_t c) override;
    int return_borrowed() override;
    bool focus_is_terminal() override;
    int shared_with() override;
    bool hold_display() override { return simulator_claim(*this); }
    bool focus_wait_handled(std::chrono::milliseconds timeout) override;
    // The connection broke, or the display went away since it was made.
    bool lost() override { return x11_lost(dpy.get()); }
};


// Brings the layout up to date: reads the map again after a mapping change and indexes it for the
// current group and locks. False when the server does not answer with a map.
bool simulator_refresh(x11_simulator &sim);

// The key that types `sym`, or the character `c` when it is not U+0000: a key of the current layout,
// else a spare key bound to it.
std::optional<key_place> simulator_place(x11_simulator &sim, KeySym sym, char32_t c);

// Posts one key event and keeps the held keys (and their record) and the spare keys' use up to date.
void simulator_post_key(x11_simulator &sim, KeyCode keycode, bool down);
// After an operation: clears the record of held keys and buttons when none is held any more.
void simulator_note_held(const x11_simulator &sim);
