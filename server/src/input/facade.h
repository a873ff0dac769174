// The server's one way into the input bridge: pointer motion, buttons, wheel steps and keys.
#pragma once

#include <cstdint>

// Directions: 0 press, 1 release, 2 click. Wheel directions: 0 up, 1 down, 2 left, 3 right.
// Results: 0, or the bridge's error: -1 no input simulator or an event could not be made, -3 an
// argument was rejected. Main thread; no state, no lock.

// Moves the pointer by (dx, dy) pixels from where it is.
[[nodiscard]] int32_t input_mouse_move(int32_t dx, int32_t dy);
// Bridge buttons: 0 left, 1 middle, 2 right, 5-8 one wheel step up, down, left, right.
[[nodiscard]] int32_t input_mouse_button(uint32_t button, int32_t direction);
// A bridge key code; -3 for a code that names no key on this platform.
[[nodiscard]] int32_t input_key_action(uint32_t key, int32_t direction);
// `amount` single wheel steps (none for 0 or less) in a wheel direction. -3 for a direction above
// 3 (nothing posted); the first failing step's result (the steps before it stay done). Logs both.
[[nodiscard]] int32_t input_mouse_scroll(int32_t amount, int32_t direction);
