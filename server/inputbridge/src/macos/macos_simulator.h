// The macOS input simulator of one thread: its event source, the modifiers held through it, and the
// keys and buttons it holds.
#pragma once

#include "backend.h"
#include "macos_cf.h"

#include <set>
#include <string_view>

struct macos_simulator final : simulator {
    // A private state: keys the user holds on the physical keyboard do not change our events.
    cf_ptr<CGEventSourceRef> source;
    std::chrono::milliseconds click_interval{};
    // The modifiers pressed through this simulator; every pointer and key event carries them.
    CGEventFlags flags = 0;
    std::set<uint32_t> held_keys; // platform keys (see platform_named_key)
    std::set<button> held_buttons;

    ~macos_simulator() override;
    std::chrono::milliseconds double_click_interval() override;
    int move(int32_t x, int32_t y, bool relative) override;
    int press_button(button b, bool down, int clicks) override;
    int wheel(button b) override;
    int named_key(uint32_t platform_key, direction dir) override;
    int platform_key(uint32_t code, direction dir) override;
    int character_key(char32_t c, direction dir) override;
    int text(std::u32string_view text, std::string &error) override;
    bool text_fits(std::u32string_view text) override;
    // Unicode key events type every character, whatever the layout.
    std::u32string lacking(std::u32string_view) override { return {}; }
    std::optional<layout_key> find_character(char32_t c) override;
    int return_borrowed() override;
};

// Virtual key codes the simulator strikes on its own.
inline constexpr CGKeyCode k_vk_return = 36;
inline constexpr CGKeyCode k_vk_tab = 48;

// Posts the event at the HID event tap with these modifier flags. -1 when it was not made.
int post_event(cf_ptr<CGEventRef> event, CGEventFlags flags);

// Posts one key event of the virtual key code, carrying `chars` as the text it types when not empty.
int post_key_event(macos_simulator &sim, CGKeyCode code, bool down, CGEventFlags flags,
                   std::u16string_view chars = {});

// Posts a platform key going down or up: a virtual key with the modifier state it changes, or an
// auxiliary key; keeps the held keys up to date.
int simulator_post_key(macos_simulator &sim, uint32_t platform_key, bool down);

// A platform key going down and up as the direction says.
int simulator_stroke(macos_simulator &sim, uint32_t platform_key, direction dir);

// Key events of virtual key 0 that carry the character itself, for one no key of the layout gives.
int simulator_stroke_character(macos_simulator &sim, char32_t c, direction dir, CGEventFlags flags);
