// Test support: a real application that receives typed text, run on a display of the test's choice
// (a private_display, so its keyboard focus is its own). The scripts in receivers/ report the
// whole text they hold to a file; this class reads it.
//
// How each pastes (checked with different texts in PRIMARY and CLIPBOARD):
//   Tk Text:   Ctrl+V and Shift+Insert paste CLIPBOARD (on X11 Shift+Insert belongs to <<Paste>>,
//              which wins over the class's <Insert>); plain Insert inserts PRIMARY.
//   GTK entry: Ctrl+V and Shift+Insert paste CLIPBOARD; plain Insert does nothing.
//   xterm:     Shift+Insert pastes PRIMARY, each "\n" in it sent as "\r"; Ctrl+V is the byte 0x16.
#pragma once

#include "nv_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace nv_test {

using namespace std::chrono_literals;

class text_receiver {
public:
    enum class kind {
        tk_text,    // a Tk Text widget; its text without the newline Tk keeps at the end
        gtk_entry,  // a GTK 3 entry
        xterm,      // every byte xterm sends to its tty in raw mode: Return reads "\r", keys
                    // without text their escape sequences ("\x1b[2~" for Insert)
    };

    // Starts the receiver on `display` (":N") and waits until its window has the X keyboard
    // focus. `options` go to the Tk and GTK scripts: "--stall-ms", "MS", "--stall-at", "N" make
    // the N-th key press (from 1) keep the application busy for MS before the key is handled.
    text_receiver(kind which, const std::string &display, const std::vector<std::string> &options = {});

    std::string text() const;  // UTF-8
    // Waits until the text is `expected`; true when it was in time (else print text()).
    bool wait_for(const std::string &expected, std::chrono::milliseconds timeout = 10s) const;

private:
    temp_dir dir_;  // the reports, and the application's HOME
    std::unique_ptr<child_process> app_;
};

const char *kind_name(text_receiver::kind which);

}  // namespace nv_test
