// Test support: an X server of the test's own. Layout changes and keyboard focus on it never meet
// those of tests that run at the same time on the shared display.
#pragma once

#include "nv_process.h"

#include <memory>
#include <string>

namespace nv_test {

class private_display {
public:
    // Starts Xvfb on a free display number and waits until it accepts connections.
    private_display();
    ~private_display();  // stops the server and reaps it
    private_display(const private_display &) = delete;
    private_display &operator=(const private_display &) = delete;

    const std::string &name() const { return name_; }  // ":N", for DISPLAY
    // Ends the X server with the signal and reaps it, as a session that ends takes its X server.
    void stop(int signal);
    // Starts an X server again on the same display number, and waits until it accepts connections.
    void start_again();
    // Where the pointer stands across the screen, asked on a connection of its own.
    int pointer_x() const;

    // Sets the keyboard layout with setxkbmap, as x11_layout does on the shared display; nothing is
    // put back, the server goes with the display. It keeps the layout without a client (-noreset).
    void set_layout(const std::string &layout, const std::string &variant = "") const;

    // Binds each character the keyboard map lacks to a spare keycode. Typing tools (xdotool) find
    // them there; otherwise they rebind one scratch keycode per character while typing, and
    // applications read a key with whatever the binding is when they get to the event.
    void add_keys_for(const std::string &text) const;  // `text` in UTF-8

private:
    // Starts Xvfb on display `number`, or on a free one when it is empty.
    void launch(const std::string &number);

    std::unique_ptr<child_process> server_;
    std::string name_;
};

}  // namespace nv_test
