// Parameter blocks of the event types: MessagePack sections to heap blocks and back.
#include "protocol/zu_event_params.h"

#include "protocol/zu_msgpack.h"

#include <cstdlib>
#include <cstring>

namespace {

// The protocol version this server speaks, sent last to clients of version 2 or more.
constexpr uint32_t server_protocol_version = 3;

// Moves a decoded value into a new heap block of its own size.
template <typename T>
int store_block(const T &value, void **block, uint64_t *size)
{
    // Nothing is stored when malloc fails, so *block and *size keep what the caller had, and a
    // text decoder still owns the text it allocated.
    auto *copy = static_cast<T *>(malloc(sizeof(T)));
    if (copy == nullptr) {
        return -1;
    }
    *copy = value;
    *block = copy;
    *size = sizeof(T);
    return 0;
}

// An array of two values of one kind, read in order into the block's two fields.
template <typename T, typename V>
int parse_pair(const char *data, size_t length, void **block, uint64_t *size, V (*expect)(zu_msgpack_reader *))
{
    // The element count is not compared with two, so extra elements are ignored. After a failed
    // array header the sticky error makes both reads yield 0. Example: [5, -3] gives 5 and -3, and
    // "x" gives 0 and 0.
    zu_msgpack_reader r(data, length);
    zu_msgpack_expect_array(&r);
    // Separate statements keep the wire order: the first element fills the first field.
    const V first = expect(&r);
    const V second = expect(&r);
    return store_block(T{first, second}, block, size);
}

} // namespace

int parse_common_request(const char *data, size_t length, void **block, uint64_t *size)
{
    // A value outside signed 32 bits yields 0, and through the sticky error the second value is 0
    // as well.
    return parse_pair<zu_common_request>(data, length, block, size, zu_msgpack_expect_i32);
}

int parse_keyboard_request(const char *data, size_t length, void **block, uint64_t *size)
{
    zu_msgpack_reader r(data, length);
    zu_msgpack_expect_array(&r);
    zu_keyboard_request request{};
    request.key = zu_msgpack_expect_i32(&r);
    request.op = zu_msgpack_expect_i32(&r);
    // modifiers is read unsigned, so a negative value yields 0.
    request.modifiers = zu_msgpack_expect_u32(&r);
    return store_block(request, block, size);
}

int parse_text_input_request(const char *data, size_t length, void **block, uint64_t *size)
{
    zu_msgpack_reader r(data, length);
    // A non-string sets the error and returns 0, so the read below yields null and the text is
    // empty.
    const uint32_t declared = zu_msgpack_expect_str(&r);
    // A declared length that runs past the section gives the empty text; allocating it first would let
    // a five-byte section ask for 4 GiB.
    const char *bytes = zu_msgpack_read_bytes_inplace(&r, declared);
    const size_t n = bytes != nullptr ? declared : 0;
    auto *text = static_cast<char *>(malloc(n + 1));
    if (text == nullptr) {
        return -1;
    }
    // When n is 0, bytes may be null, so memcpy is skipped rather than given a null source.
    if (n > 0) {
        memcpy(text, bytes, n);
    }
    text[n] = '\0';
    // The block owns text only once it is stored, so on failure text is freed here.
    if (store_block(zu_text_params{text}, block, size) != 0) {
        free(text);
        return -1;
    }
    return 0;
}

int parse_text_get_response(const char *data, size_t length, void **block, uint64_t *size)
{
    // The INPUT_GET response carries the same single string as the INPUT_TEXT request.
    return parse_text_input_request(data, length, block, size);
}

int parse_discover_request(const char *data, size_t length, void **block, uint64_t *size)
{
    zu_msgpack_reader r(data, length);
    // The section is a bare integer, not an array. The magic is stored unchecked, and a
    // non-integer stores 0.
    return store_block(zu_discover_request{zu_msgpack_expect_u32(&r)}, block, size);
}

int parse_authorize_request(const char *data, size_t length, void **block, uint64_t *size)
{
    return parse_pair<zu_authorize_request>(data, length, block, size, zu_msgpack_expect_u32);
}

int parse_session_option_request(const char *data, size_t length, void **block, uint64_t *size)
{
    zu_msgpack_reader r(data, length);
    // Only the first element is read, whatever the array's count, and an integer is converted to
    // float.
    zu_msgpack_expect_array(&r);
    // Once the array header failed the reader yields 0.0, the value any decoding failure leaves.
    return store_block(zu_session_option{zu_msgpack_expect_float(&r)}, block, size);
}

int serialize_common_request(const void *block, uint64_t, zu_msgpack_writer *writer)
{
    const auto *request = static_cast<const zu_common_request *>(block);
    zu_msgpack_start_array(writer, 2);
    // The int32 fields widen to int64, and non-negative values go out in the unsigned forms; 5,
    // for example, is the single byte 0x05.
    zu_msgpack_write_int(writer, request->lparam);
    zu_msgpack_write_int(writer, request->rparam);
    return 0;
}

int serialize_keyboard_request(const void *block, uint64_t, zu_msgpack_writer *writer)
{
    const auto *request = static_cast<const zu_keyboard_request *>(block);
    zu_msgpack_start_array(writer, 3);
    zu_msgpack_write_int(writer, request->key);
    zu_msgpack_write_int(writer, request->op);
    zu_msgpack_write_uint(writer, request->modifiers);
    return 0;
}

int serialize_text_input_request(const void *block, uint64_t, zu_msgpack_writer *writer)
{
    // The text is written up to its first zero byte.
    zu_msgpack_write_cstr(writer, static_cast<const zu_text_params *>(block)->text);
    return 0;
}

int serialize_text_get_response(const void *block, uint64_t size, zu_msgpack_writer *writer)
{
    return serialize_text_input_request(block, size, writer);
}

int serialize_discover_response(const void *block, uint64_t, zu_msgpack_writer *writer)
{
    zu_msgpack_start_array(writer, 2);
    // The constant is written, not the block's magic field, which is never read here.
    zu_msgpack_write_uint(writer, ZU_DISCOVER_MAGIC);
    zu_msgpack_write_uint(writer, static_cast<const zu_discover_response *>(block)->port);
    return 0;
}

int serialize_authorize_response(const void *block, uint64_t, zu_msgpack_writer *writer)
{
    const auto *response = static_cast<const zu_authorize_response *>(block);
    // Example: version 1 gives seven elements ending in display_scale, and version 3 gives eight,
    // the last being server_protocol_version (3).
    const bool with_version = response->version >= 2;
    zu_msgpack_start_array(writer, with_version ? 8 : 7);
    zu_msgpack_write_bool(writer, response->result);
    zu_msgpack_write_uint(writer, response->server_constant);
    zu_msgpack_write_uint(writer, response->uid);
    zu_msgpack_write_uint(writer, response->session_port);
    zu_msgpack_write_uint(writer, response->command_port);
    // write_cstr calls strlen, so a null mac_list is replaced by the empty string.
    zu_msgpack_write_cstr(writer, response->mac_list != nullptr ? response->mac_list : "");
    zu_msgpack_write_float(writer, response->display_scale);
    if (with_version) {
        zu_msgpack_write_uint(writer, server_protocol_version);
    }
    return 0;
}
