// Test support: a small editor — an X client with the keyboard focus that records every key press
// with its modifier state, pastes the CLIPBOARD on Ctrl+V and Shift+Insert like X applications do
// (asking for the selection a while after the keystroke), and copies texts to the CLIPBOARD.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace nv_test {

using namespace std::chrono_literals;

class x11_editor {
public:
    struct key_press {
        int keycode;
        unsigned state;  // the modifier state the application sees (ShiftMask, ControlMask, Mod1Mask, ...)
    };

    // Maps the window and waits until it has the keyboard focus. A paste keystroke makes it ask for
    // the CLIPBOARD `paste_delay` after the key press.
    explicit x11_editor(std::chrono::milliseconds paste_delay = 0ms);
    ~x11_editor();
    x11_editor(const x11_editor &) = delete;
    x11_editor &operator=(const x11_editor &) = delete;

    std::vector<key_press> key_presses() const;
    // Waits until at least `count` key presses are recorded; true when they were in time.
    bool wait_for_key_presses(size_t count, std::chrono::milliseconds timeout = 5s) const;

    // The texts pasted so far, one after the other.
    std::string pasted() const;
    bool wait_for_pasted(const std::string &expected, std::chrono::milliseconds timeout = 10s) const;

    // Takes the CLIPBOARD with this text; true once the X server names the editor its owner.
    bool copy(const std::string &text);
    // CLIPBOARD requests the editor has answered since its last copy.
    int copy_requests() const;

    struct client;

private:
    std::unique_ptr<client> client_;
};

}  // namespace nv_test
