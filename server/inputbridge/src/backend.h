// The seam between the shared bridge logic and the platform backends that CMake compiles in (one
// chosen at start). The shared side checks arguments, keeps the per-thread slots and logs; a backend
// only posts events and moves text, and reports failures by its results.
#pragma once

#include "input_codes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The selections a text can be put on: the clipboard, and the primary selection that X11
// applications paste with Shift+Insert (the clipboard again on platforms without one).
enum class selection_kind { clipboard, primary };

// The platform key that produces a character in the current layout, and whether Shift and the
// third-level shift (AltGr) are needed.
struct layout_key {
    uint32_t code;
    bool shift;
    // Struck by character_key(), which adds the modifiers its level needs (AltGr).
    bool level3 = false;
};

// One thread's input simulator. Destroying it releases every key and button still held and gives
// borrowed keys back. Each operation returns 0, or -1 when an event could not be made.
struct simulator {
    virtual ~simulator() = default;
    // The platform's double-click interval, for click counts.
    virtual std::chrono::milliseconds double_click_interval() = 0;
    virtual int move(int32_t x, int32_t y, bool relative) = 0;
    // A button goes down or up; `clicks` is its current click count.
    virtual int press_button(button b, bool down, int clicks) = 0;
    // One wheel step of a wheel button.
    virtual int wheel(button b) = 0;
    // A key from platform_named_key.
    virtual int named_key(uint32_t platform_key, direction dir) = 0;
    // Raw events of the platform's own key code.
    virtual int platform_key(uint32_t code, direction dir) = 0;
    // The key that produces `c` (not U+0000) in the current layout, with no modifier added.
    virtual int character_key(char32_t c, direction dir) = 0;
    // Types text whose line breaks are single LFs; on failure the reason is in `error`.
    virtual int text(std::u32string_view text, std::string &error) = 0;
    // True when text() can type the text at once, without waiting for a borrowed key or losing a
    // character (false too when the layout cannot be read): else a paste serves it better.
    virtual bool text_fits(std::u32string_view text) = 0;
    // The characters of a text (each once) that text() cannot type: none where the backend binds
    // keys for what the layout lacks.
    virtual std::u32string lacking(std::u32string_view text) = 0;
    virtual std::optional<layout_key> find_character(char32_t c) = 0;
    // Gives back the keys borrowed for characters the layout lacks, once no application may still
    // read them. The number still borrowed.
    virtual int return_borrowed() = 0;
    // True when the focused window belongs to a terminal, where Control with a letter is a control
    // character for the program inside (Ctrl+C its interrupt) rather than an editing shortcut.
    virtual bool focus_is_terminal() { return false; }
    // Waits until the focused application has handled the input posted so far: true once it
    // answered a ping sent after it; false when it offers no ping or does not answer in time.
    virtual bool focus_wait_handled(std::chrono::milliseconds) { return false; }
    // Takes the display for this process's input before an operation that spans several calls (a
    // paste: its texts on the selections, then its keystroke): false when another process kept it.
    virtual bool hold_display() { return true; }
    // The pid of another process whose posting this one last had to wait for (see x11_claim.h), and
    // forgets it; 0 when none.
    virtual int shared_with() { return 0; }
    // True once what the instance posts through is gone for good (the compositor's session ended):
    // the thread then makes a new instance, with a new session.
    virtual bool lost() { return false; }
};

// One thread's clipboard connection.
struct clipboard {
    virtual ~clipboard() = default;
    // The selection's text, or nothing when it holds none or cannot be read.
    virtual std::optional<std::string> read(selection_kind kind) = 0;
    // Puts the text on the selection: 0, or -2 when it cannot be taken.
    virtual int write(selection_kind kind, std::string_view text) = 0;
    // Waits until another application has read a text written since the last write: 0, or -1 when
    // the timeout passed first or no text of ours is on a selection any more.
    virtual int await_read(std::chrono::milliseconds timeout) = 0;
    // A token of the clipboard's current owner; it changes when an application copies. 0 when unknown.
    virtual uint64_t owner_token() = 0;
    // Saves what the selection holds now, in every form its owner offers, for restore(); false when
    // it cannot be saved whole (restore() then leaves the selection alone). Where the backend knows
    // only text, the text is what is saved.
    virtual bool save(selection_kind kind);
    // Puts back what save() took: 0, or -2 when the selection cannot be taken.
    virtual int restore(selection_kind kind);
    // As simulator::lost().
    virtual bool lost() { return false; }

private:
    // What save() took: nothing saved, or the selection's text (none when it held no text).
    std::optional<std::optional<std::string>> saved_text_[2];
};

using simulator_ptr = std::unique_ptr<simulator>;
using clipboard_ptr = std::unique_ptr<clipboard>;

// The backends a build offers. On Linux: X11 (XTest), or Wayland through the RemoteDesktop portal,
// through GNOME's own remote-desktop interface, through KWin's fake input (kde), or through the
// virtual keyboard and pointer of wlroots compositors; on macOS its one backend. `none` is what
// "auto" leaves where the session offers none of them: nothing can be posted.
enum class backend_kind { x11, portal, gnome, macos, kde, wlroots, none };

// Chooses the backend of every instance created from now on: the named one, or for "auto" the one
// this session runs (Linux: X11 in an X11 session, else the Wayland backend its compositor offers;
// none, named in an error record, where nothing fits).
// `state_dir` is the folder where a backend keeps what it must remember between runs ("" keeps
// nothing). False for a name this build does not offer.
bool backend_select(std::string_view name, std::string_view state_dir);
backend_kind backend_selected();
const char *backend_name(backend_kind kind);
// The path of a file of the backend's own in the state folder, or "" when none was given.
std::string backend_state_path(const char *file);
// Whether the selected backend offers a clipboard (and so the paste fallback and the text fetch).
bool backend_has_clipboard();
// See consent_ask_again().
void backend_consent_ask_again();
// See backend_input_active() and backend_input_watch().
bool backend_active();
void backend_watch_active(void (*changed)(int32_t active, void *context), void *context);

// Creates the calling thread's simulator on the selected backend. On failure: null, the reason in
// `reason`, and the backend's own records on the "inputbridge::simulate" logger.
simulator_ptr simulator_create(std::string &reason);

// Creates the calling thread's clipboard connection; null with the reason on failure.
clipboard_ptr clipboard_create(std::string &reason);

// This platform's key table column: the platform key a named bridge key code stands for, or
// nothing when the code names no key here. Character keys (0-35) are not in it.
std::optional<uint32_t> platform_named_key(uint32_t bridge_code);

// Keeps a record of the borrowed keys in the file while any is held, after giving back the ones an
// earlier process recorded there and never gave back. 0, or -1 when they could not be given back.
// Backends that borrow no keys only answer 0.
int borrowed_keys_record(const std::string &path);
// Keeps a record of the keys and buttons held down in the file, after releasing the ones an earlier
// process recorded there and left down. The number released, or -1 when they could not be.
int held_input_record(const std::string &path);
