// Test support: other clients of the clipboard — an owner offering a content in several forms (an
// image, rich text and its text, as a browser or an image viewer does), and a stand-in for a
// clipboard manager that reads every new clipboard content at once.
//
// Threads: each runs on a connection and thread of its own; the test's thread only reads counters
// and asks it to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace nv_test {

// Owns the selection ("CLIPBOARD" or "PRIMARY") with the given forms (target name, such as
// "image/png", to its bytes, served with the target as type) from construction until another
// client takes it.
class x11_selection_owner {
public:
    explicit x11_selection_owner(std::map<std::string, std::string> forms, std::string selection = "CLIPBOARD");
    ~x11_selection_owner();
    x11_selection_owner(const x11_selection_owner &) = delete;
    x11_selection_owner &operator=(const x11_selection_owner &) = delete;

private:
    void run();

    std::map<std::string, std::string> forms_;
    std::string selection_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

// A clipboard manager's stand-in: reads the CLIPBOARD as UTF8_STRING each time another client
// becomes its owner, within a millisecond or two, as clipboard managers do; and owns
// CLIPBOARD_MANAGER, so that a client that ends asks it to keep the clipboard (SAVE_TARGETS): it
// then reads the text and serves it as the CLIPBOARD's new owner.
class x11_clipboard_watcher {
public:
    x11_clipboard_watcher();
    ~x11_clipboard_watcher();
    x11_clipboard_watcher(const x11_clipboard_watcher &) = delete;
    x11_clipboard_watcher &operator=(const x11_clipboard_watcher &) = delete;

    int reads() const { return reads_; }

private:
    void run();

    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::thread thread_;
};

// The selection ("clipboard" or "primary") in the form `target` ("UTF8_STRING", "image/png",
// "TARGETS" as a list of names, one per line) as another client reads it (xclip); empty when it
// holds none.
std::string selection_as(const std::string &selection, const std::string &target);

}  // namespace nv_test
