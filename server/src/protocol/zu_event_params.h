// Parameter blocks of the event types and their MessagePack decoders and encoders.
#pragma once

#include <cstddef>
#include <cstdint>

struct zu_msgpack_writer;

// What a valid DISCOVER request carries and every DISCOVER response sends.
constexpr uint32_t ZU_DISCOVER_MAGIC = 0x4B424D43;

// MOUSE_MOVE, MOUSE_CLICK, MOUSE_SCROLL and CONTROL: an array of two integers.
struct zu_common_request {
    int32_t lparam;
    int32_t rparam;
};

// KEYBOARD: an array of key, op and modifiers.
struct zu_keyboard_request {
    int32_t key;
    int32_t op;
    uint32_t modifiers;
};

// INPUT_TEXT request and INPUT_GET response: one string. `text` is a zero-terminated copy owned by the block.
struct zu_text_params {
    char *text;
};

// DISCOVER request: one unsigned integer.
struct zu_discover_request {
    uint32_t magic;
};

// DISCOVER response: an array of the magic and the session port.
struct zu_discover_response {
    uint32_t magic;
    uint16_t port;
};

// AUTHORIZE request: an array of client type and protocol version.
struct zu_authorize_request {
    uint32_t client_type;
    uint32_t version;
};

// AUTHORIZE response: an array of seven values, eight for clients of version 2 or more. `mac_list` is
// owned by the block (null encodes as the empty string); `version` is the client's and is not sent.
struct zu_authorize_response {
    bool result;
    uint32_t server_constant;
    uint32_t uid;
    uint16_t session_port;
    uint16_t command_port;
    char *mac_list;
    float display_scale;
    uint32_t version;
};

// SESSION_OPTION request: an array whose first element is any number.
struct zu_session_option {
    float pointer_scale;
};

static_assert(sizeof(zu_common_request) == 8 && sizeof(zu_keyboard_request) == 12);
static_assert(sizeof(zu_text_params) == 8 && sizeof(zu_discover_request) == 4);
static_assert(sizeof(zu_discover_response) == 8 && sizeof(zu_authorize_request) == 8);
static_assert(sizeof(zu_authorize_response) == 32 && sizeof(zu_session_option) == 4);

// Decoders: read a parameter section of `length` bytes into a new heap block (released with free; a
// text block's text too) and store it and its size. A section that does not match the layout still
// decodes, with the values read before the first mismatch and zeros (or the empty text) after it.
// 0, or -1 when memory runs out (nothing stored).
using zu_param_decoder = int (*)(const char *data, size_t length, void **block, uint64_t *size);

int parse_common_request(const char *data, size_t length, void **block, uint64_t *size);
int parse_keyboard_request(const char *data, size_t length, void **block, uint64_t *size);
int parse_text_input_request(const char *data, size_t length, void **block, uint64_t *size);
int parse_text_get_response(const char *data, size_t length, void **block, uint64_t *size);
int parse_discover_request(const char *data, size_t length, void **block, uint64_t *size);
int parse_authorize_request(const char *data, size_t length, void **block, uint64_t *size);
int parse_session_option_request(const char *data, size_t length, void **block, uint64_t *size);

// Encoders: append the block as one MessagePack value; the size is not used. Always 0; a writer that
// runs out of memory keeps its error.
using zu_param_encoder = int (*)(const void *block, uint64_t size, zu_msgpack_writer *writer);

int serialize_common_request(const void *block, uint64_t size, zu_msgpack_writer *writer);
int serialize_keyboard_request(const void *block, uint64_t size, zu_msgpack_writer *writer);
int serialize_text_input_request(const void *block, uint64_t size, zu_msgpack_writer *writer);
int serialize_text_get_response(const void *block, uint64_t size, zu_msgpack_writer *writer);
int serialize_discover_response(const void *block, uint64_t size, zu_msgpack_writer *writer);
int serialize_authorize_response(const void *block, uint64_t size, zu_msgpack_writer *writer);
