// Test support: a phone's side of a session over loopback TCP, on norvane-remote's client library,
// with what only tests do: raw bytes on the wire and waiting for a server that is still starting.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "nv_process.h"
#include "remote_frame.h"
#include "remote_link.h"

namespace nv_test {

using nvremote::encode_frame;
using nvremote::frame;

class session_client {
public:
    // Connects to ip:port, retrying until the server listens or the timeout passes.
    explicit session_client(int port, std::chrono::milliseconds timeout = 10s, const std::string &ip = "127.0.0.1");

    bool connected() const { return link_.is_open(); }
    void send_bytes(const std::string &bytes);
    void send(uint32_t type, uint32_t index, const std::string &params = "", uint32_t uid = 0);
    // The next frame, or nothing when none arrives in time or the server closed the connection.
    std::optional<frame> receive(std::chrono::milliseconds timeout = 5s);
    // True once the server has closed the connection.
    bool closed_by_server(std::chrono::milliseconds timeout = 5s);
    // Sends AUTHORIZE and returns the response frame; an admitted session's uid is kept.
    std::optional<frame> authorize(uint32_t client_type = 1, uint32_t version = 3, uint32_t index = 1);
    // The uid the server gave this session (0 before it was admitted): frames act only with it.
    uint32_t uid() const { return uid_; }

private:
    nvremote::frame_link link_;
    uint32_t uid_ = 0;
};

// A raw TCP connection to 127.0.0.1:port from 127.0.0.`host`: another phone, as admission sees it.
// -1 when it cannot be made.
int connect_from(int host, int port);

}  // namespace nv_test
