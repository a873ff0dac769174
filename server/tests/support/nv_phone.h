// Test support: a phone that controls an X server of the test's own — the built server started on
// that display with an app folder of the test's, one authorized session, and the phone's events.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "nv_process.h"
#include "nv_session.h"
#include "x11_display.h"

namespace nv_test {

// Parameter blocks of a phone's events: a text, and an array of integers.
std::string text_params(const std::string &text);
std::string int_params(std::initializer_list<int32_t> values);

struct phone_on_display {
    // `config` is the server's configuration (loopback_config by default).
    phone_on_display(const private_display &display, const std::string &app_dir,
                     const std::string &config = loopback_config("DEBUG"));

    server_process server;
    session_client session{server.session_port()};
    uint32_t index = 1;

    bool authorize() { return session.authorize(1, 3, index++).has_value(); }
    void type(const std::string &text);
    // A key event: `op` 0 press, 1 release, 2 click.
    void key(int32_t key, uint32_t modifiers = 0, int32_t op = 2);
    // A button event (0 left): `direction` 0 press, 1 release, 2 click.
    void button(int32_t button, int32_t direction);
    // The focused field's text as the server answers a text fetch; nothing when no answer comes.
    std::optional<std::string> fetch_text(std::chrono::milliseconds timeout = 5s);
};

}  // namespace nv_test
