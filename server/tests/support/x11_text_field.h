// Test support: a real text field — an X client with a focused window that turns the key events it
// receives into text through an input context, as applications do (Xutf8LookupString).
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace nv_test {

using namespace std::chrono_literals;

class x11_text_field {
public:
    // Maps the window and waits until it has the keyboard focus.
    x11_text_field();
    ~x11_text_field();
    x11_text_field(const x11_text_field &) = delete;
    x11_text_field &operator=(const x11_text_field &) = delete;

    // The text typed so far (UTF-8; Return reads as "\n", Tab as "\t").
    std::string text() const;
    // Waits until the text is `expected`; true when it was in time.
    bool wait_for(const std::string &expected, std::chrono::milliseconds timeout = 10s) const;
    void clear();

    struct client;

private:
    std::unique_ptr<client> client_;
};

}  // namespace nv_test
