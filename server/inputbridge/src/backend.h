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

// The selections a text can be put on: the clipboard, and the primary selection that X11
// applications paste with Shift+Insert (the clipboard again on platforms without one).
enum class selection_kind { clipboard, primary };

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
// True when simulator_text can type the text without taking a borrowed key from a character an
// application may still be reading (false too when the layout cannot be read).
bool simulator_text_fits(simulator &sim, std::u32string_view text);
// The platform key that produces `c` in the current layout, and whether Shift is needed for it.
struct layout_key {
    uint32_t code;
    bool shift;
};
std::optional<layout_key> simulator_find_character(simulator &sim, char32_t c);
// Gives back the keys borrowed for characters the layout lacks, once no application may still read
// them. The number still borrowed.
int simulator_return_borrowed(simulator &sim);
// Keeps a record of the borrowed keys in the file while any is held, after giving back the ones an
// earlier process recorded there and never gave back. 0, or -1 when they could not be given back.
int borrowed_keys_record(const std::string &path);

// Creates the calling thread's clipboard connection; null with the reason on failure.
clipboard_ptr clipboard_create(std::string &reason);
// The selection's text, or nothing when it holds none or cannot be read.
std::optional<std::string> clipboard_read(clipboard &board, selection_kind kind);
// Puts the text on the selection: 0, or -2 when it cannot be taken.
int clipboard_write(clipboard &board, selection_kind kind, std::string_view text);
// Waits until another application has read a text written since the last write: 0, or -1 when the
// timeout passed first or no text of ours is on a selection any more.
int clipboard_await_read(clipboard &board, std::chrono::milliseconds timeout);
// A token of the clipboard's current owner; it changes when an application copies. 0 when unknown.
uint64_t clipboard_owner_token(clipboard &board);
