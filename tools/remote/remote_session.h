// One phone's session with a server: connect, authorize, then send requests on the session or, with
// `udp`, on the command channel, and wait for the responses that some of them get.
#pragma once

#include "remote_frame.h"
#include "remote_link.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace nvremote {

constexpr uint16_t NR_SESSION_PORT = 45102;
constexpr uint16_t NR_HTTP_PORT = 45104;

struct session_options {
    std::string host = "127.0.0.1";
    uint16_t port = NR_SESSION_PORT;
    uint32_t protocol = 3;    // the protocol version sent when authorizing
    uint32_t client_type = 1; // the client type sent when authorizing
    bool udp = false;         // requests after the authorization go over the command channel
    std::chrono::milliseconds timeout{3000};
};

// The reason the server gives for refusing these values: the refusal on the wire carries no text, and
// the server's rule depends on nothing else.
const char *refusal_reason(uint32_t client_type, uint32_t version);

class session {
public:
    // Connects and authorizes; with `udp` also opens the command channel to the port the server named.
    // NR_OK, or NR_TIMEOUT, NR_CLOSED or NR_FAILED with an error naming the server (and the refusal's reason).
    [[nodiscard]] int open(const session_options &options, std::string *error);

    const session_options &options() const { return options_; }
    // The channel requests go on: the command channel with `udp`, else the session.
    frame_link &route() { return options_.udp ? command_ : stream_; }

    // Sends a request with the next index (stored in *index when given) and the session's uid, its block
    // encoded by the codec (none for null).
    [[nodiscard]] int send(uint32_t type, const void *block, uint64_t size, std::string *error,
                           uint32_t *index = nullptr);
    // Sends a request and waits for its response, which the server sends once the work is done; a
    // request it handles without answering ends in the timeout.
    [[nodiscard]] int request(uint32_t type, const void *block, uint64_t size, frame *reply, std::string *error);
    // A heartbeat round trip on the route: once it is answered, every earlier request has been received
    // (input the server has queued may still be playing).
    [[nodiscard]] int sync(std::string *error);
    // Waits for the response of that type and index, skipping other frames.
    [[nodiscard]] int await(frame_link &link, uint32_t type, uint32_t index, frame *reply, std::string *error);

private:
    [[nodiscard]] int authorize(std::string *error);
    // The next frame on the link; a timeout's error names the request that went unanswered.
    [[nodiscard]] int receive(frame_link &link, uint32_t type, frame *reply, deadline until, std::string *error);

    session_options options_;
    std::string server_;
    frame_link stream_;
    frame_link command_;
    authorize_reply admission_;
    uint32_t next_index_ = 1;
};

} // namespace nvremote
