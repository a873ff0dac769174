// The seam between the shared bridge logic and the one platform backend that CMake compiles in.
// The shared side checks arguments, keeps the per-thread slots and logs; a backend only posts
// events and moves text, and reports failures by its results.
#pragma once

#include "input_codes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct simulator;
struct clipboard;

struct simulator_deleter {
    // Releases every key and button still held, gives borrowed keys back and closes the source.
    void operator()(simulator *sim) const noexcept;
};
struct clipboard_deleter {
    void operator()(clipboard *board) const noexcept;
};
using simulator_ptr = std::unique_ptr<simulator, simulator_deleter>;
using clipboard_ptr = std::unique_ptr<clipboard, clipboard_deleter>;

// Creates the calling thread's simulator. On failure: null, the reason in `reason`, and the
// backend's own records on the "inputbridge::simulate" logger.
simulator_ptr simulator_create(std::string &reason);

// This platform's key table column: the platform key a named bridge key code stands for, or
// nothing when the code names no key here. Character keys (0-35) are not in it.
std::optional<uint32_t> platform_named_key(uint32_t bridge_code);

// The platform's double-click interval, for click counts.
std::chrono::milliseconds simulator_double_click_interval(simulator &sim);

// Each returns 0, or -1 when an event could not be made.
int simulator_move(simulator &sim, int32_t x, int32_t y, bool relative);
// A button goes down or up; `clicks` is its current click count.
int simulator_button(simulator &sim, button b, bool down, int clicks);
// One wheel step of a wheel button.
int simulator_wheel(simulator &sim, button b);
// A key from platform_named_key.
int simulator_named_key(simulator &sim, uint32_t platform_key, direction dir);
// Raw events of the platform's own key code.
int simulator_platform_key(simulator &sim, uint32_t code, direction dir);
// The key that produces `c` (not U+0000) in the current layout, with no modifier added.
int simulator_character_key(simulator &sim, char32_t c, direction dir);
// Types text whose line breaks are single LFs; on failure the reason is in `error`.
int simulator_text(simulator &sim, std::u32string_view text, std::string &error);

// Creates the calling thread's clipboard connection; null with the reason on failure.
clipboard_ptr clipboard_create(std::string &reason);
// The clipboard's text, or nothing when it holds none or cannot be read.
std::optional<std::string> clipboard_read(clipboard &board);
// Puts the text on the clipboard: 0, or -2 when the clipboard cannot be taken.
int clipboard_write(clipboard &board, std::string_view text);
// Waits until another application has read the text last written: 0, or -1 when the timeout
// passed first or the text is no longer on the clipboard.
int clipboard_await_read(clipboard &board, std::chrono::milliseconds timeout);
