// One request of an xdg-desktop-portal interface: the call, then its answer, which comes later as
// the Response signal of a request object named after our connection and a token of ours.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The reason a request gives when the user dismissed the portal's dialog.
inline constexpr const char *k_portal_refusal = "the user refused remote input in the desktop's dialog";

struct portal_call {
    sd_bus *bus;
    const char *service, *path, *iface;
};

struct portal_option {
    const char *key;
    std::variant<uint32_t, std::string> value;
};

// What a Response carried that the caller may need.
struct portal_results {
    std::string session_handle;
    std::string restore_token;
};

// Calls `member` with `leading` (an object path, then a string when there are two) and the options
// (a handle token added), and waits for the Response. Nothing, with the reason, when the call
// failed, the timeout passed or the response was not a success.
std::optional<portal_results> portal_request_run(const portal_call &call, const char *member,
                                                 const std::vector<std::string> &leading,
                                                 const std::vector<portal_option> &options,
                                                 std::chrono::milliseconds timeout, std::string &reason);
