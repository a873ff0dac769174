// Event records and the frame codec shared by the session, command and discovery channels.
//
// A frame is L and H (big-endian 32-bit), an H-byte MessagePack header array of uid, type, kind and
// index, and a parameter section of P = L - H - 4 bytes laid out by type (zu_event_params.h). The codec
// keeps no state and logs nothing; it may run on several threads with different buffers and records.
#pragma once

#include <cstdint>

struct evbuffer;

enum zu_event_type : uint32_t {
    MOUSE_MOVE = 1,
    MOUSE_CLICK = 2,
    MOUSE_SCROLL = 3,
    KEYBOARD = 4,
    INPUT_TEXT = 5,
    INPUT_GET = 6,
    DISCOVER = 7,
    MOUSE_STOP = 8,
    CONTROL = 9,
    AUTHORIZE = 10,
    HEARTBEAT = 11,
    SESSION_OPTION = 12,
};
// How many types there are; each has a row in zu_event_types.h.
constexpr uint32_t ZU_EVENT_TYPE_COUNT = SESSION_OPTION;

enum zu_event_kind : uint32_t {
    ZU_KIND_REQUEST = 1,  // client to server
    ZU_KIND_RESPONSE = 2, // server to client
};

struct zu_event {
    uint32_t type;        // zu_event_type; a decoded header keeps the low 8 bits
    uint32_t kind;        // zu_event_kind; a decoded header keeps the low 8 bits
    uint32_t index;       // the client's command number; a response carries its request's
    uint32_t uid;         // the client's identifier, 0 when it has none
    void *params;         // the parameter block of the type, or null
    uint64_t params_size; // its size in bytes, 0 when there is none
};

struct zu_package_sizes {
    uint32_t package_size; // L: every byte after the first length word
    uint32_t header_size;  // H
    int32_t params_size;   // P = L - H - 4 taken as signed 32-bit; negative when H + 4 > L
};

// Reads L and H from the front of the buffer (missing bytes count as zero) without removing anything. 0.
int zu_get_package_size(struct evbuffer *buffer, zu_package_sizes *sizes);
// The four bytes at `offset` in `buf`, big-endian; bytes past the end of the buffer read as 0.
uint32_t to_uint32(struct evbuffer *buf, int32_t offset);

// Decodes the header_size-byte header at the front of the buffer into type, kind, index and uid of
// event; removes nothing. 0, or -1 when fewer bytes are buffered, header_size is 0 or the header is not
// an array of four integers that fit in signed 32 bits.
[[nodiscard]] int zu_parse_event_header(struct evbuffer *buffer, zu_event *event, uint32_t header_size);

// Decodes header and parameter section from a buffer that starts at the header (the two length words
// already removed) and removes both. On success the event holds the header fields and a new parameter
// block (or none, for P = 0 and types without parameters), which the caller releases with
// zu_free_event_param. -1 with nothing removed for P < 0 or a bad header; -1 with the header removed and
// the section left when fewer than P bytes are buffered or memory runs out.
[[nodiscard]] int zu_parse_event(struct evbuffer *buffer, zu_event *event, const zu_package_sizes *sizes);

// Encodes the event as one frame in a new heap buffer stored in *out (the caller frees it). The frame's
// length, or -1 (out not written) when memory runs out or the frame would exceed the signed 32-bit count.
[[nodiscard]] int32_t zu_serialize_event(const zu_event *event, char **out);

// Releases the parameter block and what it owns, and sets params to null; params_size is kept. Nothing
// for a null event or one without a block, so a second call is harmless.
void zu_free_event_param(zu_event *event);

// zu_free_event_param, then frees the heap record itself. Nothing for null.
void zu_free_event(zu_event *event);
