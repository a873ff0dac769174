// The phone's side of the frame codec: requests out, response frames in, and the response layouts that
// only a client reads (the server's codec decodes the request layouts of the same types).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evbuffer;

namespace nvremote {

// One received frame: its header fields and its raw parameter section.
struct frame {
    uint32_t uid = 0;
    uint32_t type = 0;
    uint32_t kind = 0;
    uint32_t index = 0;
    std::string params; // MessagePack bytes of the parameter section
    std::string bytes;  // the whole frame as received
};

// The frame of an event whose parameter section is `params` (MessagePack bytes, possibly empty).
std::string encode_frame(uint32_t uid, uint32_t type, uint32_t kind, uint32_t index, std::string_view params = {});

// The frame of a request whose block the codec encodes (the common, keyboard and text layouts) or
// that has none (block null).
std::string encode_request(uint32_t uid, uint32_t type, uint32_t index, const void *block = nullptr, uint64_t size = 0);

// Parameter sections of the requests whose layout the codec only decodes.
std::string authorize_params(uint32_t client_type, uint32_t version);
std::string discover_params();

// L + 4 of the frame that starts the bytes (the length word is big-endian); 0 with fewer than 8 bytes.
uint64_t frame_length(const char *bytes, size_t size);

// Bytes received from a stream or datagrams, cut into frames with the codec's measure and header decoder.
class frame_buffer {
public:
    frame_buffer();
    void append(const char *bytes, size_t size);
    void clear();
    // 1 with the first complete frame moved into *out; 0 when no complete frame is buffered; -1 when
    // a complete frame's header did not decode (the frame is dropped whole).
    int take(frame *out);

private:
    struct deleter {
        void operator()(evbuffer *buffer) const noexcept;
    };
    std::unique_ptr<evbuffer, deleter> buffer_;
};

// The AUTHORIZE response: seven values, and the server's protocol version for clients of version 2 or more.
struct authorize_reply {
    bool result = false;
    uint32_t server_constant = 0;
    uint32_t uid = 0;
    uint16_t session_port = 0;
    uint16_t command_port = 0;
    std::string mac_list;
    float display_scale = 0;
    uint32_t server_version = 0; // 0 when the response has only seven values
};

// Each decoder returns true when the section has its layout.
bool decode_authorize_reply(const frame &f, authorize_reply *out);
// The DISCOVER response's port value as sent, after checking the magic.
bool decode_discover_reply(const frame &f, uint32_t *port_value);
// The text of an INPUT_GET response.
bool decode_text_reply(const frame &f, std::string *text);

} // namespace nvremote
