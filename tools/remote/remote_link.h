// A channel of frames to the server: the TCP session or a UDP socket on the command channel.
#pragma once

#include "remote_frame.h"
#include "remote_net.h"

#include <string>
#include <string_view>

namespace nvremote {

class frame_link {
public:
    // Opens the session's TCP connection. NR_OK, NR_TIMEOUT or NR_FAILED with the reason.
    [[nodiscard]] int connect_stream(const sockaddr_in &addr, deadline until, std::string *error);
    // Opens a UDP socket that sends one frame per datagram. NR_OK or NR_FAILED.
    [[nodiscard]] int connect_datagram(const sockaddr_in &addr, std::string *error);

    bool is_open() const { return fd_.get() >= 0; }

    // Sends the bytes of one or more frames (one frame per call on a datagram link).
    [[nodiscard]] int send(std::string_view bytes, std::string *error);
    // The next frame. NR_OK, NR_TIMEOUT, NR_CLOSED when the server closed the session, NR_FAILED.
    // Frames whose header does not decode, and datagrams that are not exactly one frame, are skipped.
    [[nodiscard]] int receive(frame *out, deadline until, std::string *error);

private:
    // Reads what the socket has into the buffer. NR_OK, NR_CLOSED or NR_FAILED.
    int fill(std::string *error);

    unique_fd fd_;
    bool datagram_ = false;
    frame_buffer in_;
};

} // namespace nvremote
