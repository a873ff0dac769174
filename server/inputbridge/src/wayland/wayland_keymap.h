// The compositor's keyboard layout, read as a Wayland client of its seat (the keymap a focused
// application receives), and indexed by keysym for the keys and levels of the first group. A keymap
// of several groups (input sources) keeps only what every group has: which group is active is told
// to the focused application alone.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;

struct keymap_unref {
    void operator()(xkb_keymap *map) const noexcept { xkb_keymap_unref(map); }
};
struct display_disconnect {
    void operator()(wl_display *display) const noexcept;
};

// Where a keysym sits: its X keycode (evdev + 8) and level (0 plain, 1 with Shift, 2 and up others).
struct keysym_place {
    uint32_t keycode;
    uint32_t level;
    // With key_codes_only, for a level above Shift: the modifier keys (X keycodes, 0 for none) that
    // select it.
    std::array<uint32_t, 3> level_keys{};
};

struct wayland_keymap {
    wayland_keymap() = default;
    wayland_keymap(const wayland_keymap &) = delete;
    wayland_keymap &operator=(const wayland_keymap &) = delete;
    ~wayland_keymap(); // the proxies go before the connection

    std::unique_ptr<wl_display, display_disconnect> display;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    std::unique_ptr<xkb_keymap, keymap_unref> map;
    std::unordered_map<xkb_keysym_t, keysym_place> index;
    bool several_groups = false;
    // Set before opening, for a compositor that takes key codes only and so cannot be asked for a
    // level or a group: the index then holds the group named in active_group, else the first, with
    // what the modifier keys reach (their keys in level_keys); with several groups and none named,
    // only what sits on the same key and level, Shift at most, in every group.
    bool key_codes_only = false;
    std::optional<uint32_t> active_group;
    // Listener state: a keymap that arrived and waits to be taken in.
    std::string pending_text;
};

// Connects to the compositor and waits for the seat's keymap; false with the reason when there is
// none. `wake_keyboard` is called once when the seat has no keyboard yet: a headless compositor
// adds its keyboard only when a remote session first uses one.
bool wayland_keymap_open(wayland_keymap &keys, const std::function<void()> &wake_keyboard, std::string &reason);

// Takes in a layout change the compositor announced before this call (one round trip).
void wayland_keymap_refresh(wayland_keymap &keys);

// With key_codes_only: the group the compositor has active, where it tells (nothing where not); the
// index follows it.
void wayland_keymap_use_group(wayland_keymap &keys, std::optional<uint32_t> group);

// The key and level of a keysym in the layout, the lowest level and key first.
std::optional<keysym_place> wayland_keymap_find(const wayland_keymap &keys, xkb_keysym_t sym);

// True when the keycode is a modifier key that changes the characters of other keys (Shift,
// Control, Alt, Super, AltGr), as opposed to a lock.
bool wayland_keymap_is_modifier(const wayland_keymap &keys, uint32_t keycode);
