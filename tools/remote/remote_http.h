// Requests to the server's HTTP control interface: one request per connection, MessagePack bodies.
#pragma once

#include "remote_net.h"

#include <string>
#include <string_view>

namespace nvremote {

struct http_reply {
    int status = 0;
    std::string reason;
    std::string body;
};

// Sends the request (a body goes as application/x-msgpack) and reads the whole reply. The Host header
// names the address literal, as the interface requires. NR_OK, or NR_TIMEOUT, NR_FAILED with the reason.
[[nodiscard]] int http_request(const sockaddr_in &addr, const std::string &method, const std::string &path,
                               std::string_view body, deadline until, http_reply *reply, std::string *error);

} // namespace nvremote
