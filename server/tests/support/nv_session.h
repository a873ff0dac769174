// Test support: a phone's side of a session, over loopback TCP, speaking frames with the project's codec.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "nv_process.h"

namespace nv_test {

// One received frame, split into its header fields and its raw parameter section.
struct frame {
    uint32_t uid = 0;
    uint32_t type = 0;
    uint32_t kind = 0;
    uint32_t index = 0;
    std::string params;  // MessagePack bytes of the parameter section
    std::string bytes;   // the whole frame as received
};

// The frame of an event whose parameter section is `params` (MessagePack bytes, possibly empty).
std::string encode_frame(uint32_t uid, uint32_t type, uint32_t kind, uint32_t index, const std::string &params = "");

class session_client {
public:
    // Connects to 127.0.0.1:port, retrying until the server listens or the timeout passes.
    explicit session_client(int port, std::chrono::milliseconds timeout = 10s);
    ~session_client();
    session_client(const session_client &) = delete;
    session_client &operator=(const session_client &) = delete;

    bool connected() const { return fd_ >= 0; }
    void send_bytes(const std::string &bytes) const;
    void send(uint32_t type, uint32_t index, const std::string &params = "", uint32_t uid = 0) const;
    // The next frame, or nothing when none arrives in time or the server closed the connection.
    std::optional<frame> receive(std::chrono::milliseconds timeout = 5s);
    // True once the server has closed the connection.
    bool closed_by_server(std::chrono::milliseconds timeout = 5s);
    // Sends AUTHORIZE and returns the response frame.
    std::optional<frame> authorize(uint32_t client_type = 1, uint32_t version = 3, uint32_t index = 1);

private:
    // Reads what is available within the timeout into buffer_; false on end of stream.
    bool fill(std::chrono::milliseconds timeout);

    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

}  // namespace nv_test
