// Frame codec: measures frames in evbuffers, decodes them into event records and encodes records back.
#include "protocol/zu_event.h"

#include "protocol/zu_event_params.h"
#include "protocol/zu_event_types.h"
#include "protocol/zu_msgpack.h"

#include <event2/buffer.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

void put_be32(char *at, uint32_t value)
{
    // Stores `value` in network byte order at `at` through memcpy, so `at` needs no alignment; the
    // encoder uses it for the frame's two length words.
    const uint32_t big = htonl(value);
    memcpy(at, &big, sizeof big);
}

// Only a response block holds a text: an AUTHORIZE frame decoded with kind 2 still carries the
// request layout, whose bytes must not be taken for a pointer.
bool owns_mac_list(const zu_event *event)
{
    return event->type == AUTHORIZE && event->kind == ZU_KIND_RESPONSE &&
           event->params_size == sizeof(zu_authorize_response);
}

} // namespace

uint32_t to_uint32(struct evbuffer *buf, int32_t offset)
{
    // Stays 0 when `offset` lies past the end of the buffer; nothing is drained, so callers can
    // peek at a frame before it is complete.
    uint32_t value = 0;
    struct evbuffer_ptr pos;
    if (evbuffer_ptr_set(buf, &pos, offset, EVBUFFER_PTR_SET) == 0)
        evbuffer_copyout_from(buf, &pos, &value, sizeof value);
    return ntohl(value);
}

int zu_get_package_size(struct evbuffer *buffer, zu_package_sizes *sizes)
{
    // Both length words are only peeked. The first counts everything after itself, so the block is
    // what remains once the header and its own length word are taken away: a package of 30 with a
    // header of 6 leaves a block of 20. A header longer than the package gives a negative block
    // size, which zu_parse_event rejects.
    sizes->package_size = to_uint32(buffer, 0);
    sizes->header_size = to_uint32(buffer, 4);
    sizes->params_size = static_cast<int32_t>(sizes->package_size - sizes->header_size - 4);
    return 0;
}

int zu_parse_event_header(struct evbuffer *buffer, zu_event *event, uint32_t header_size)
{
    if (header_size == 0 || evbuffer_get_length(buffer) < header_size) {
        return -1;
    }
    // The header must be contiguous for the reader to walk it.
    const auto *bytes = reinterpret_cast<const char *>(evbuffer_pullup(buffer, header_size));
    if (bytes == nullptr) {
        return -1;
    }
    zu_msgpack_reader r(bytes, header_size);
    // All four reads run before anything is checked; any of them failing sets `r.error`, so one
    // test covers the whole header.
    const bool four = zu_msgpack_expect_array(&r) == 4;
    const int32_t uid = zu_msgpack_expect_i32(&r);
    const int32_t type = zu_msgpack_expect_i32(&r);
    const int32_t kind = zu_msgpack_expect_i32(&r);
    const int32_t index = zu_msgpack_expect_i32(&r);
    if (!four || r.error) {
        return -1;
    }
    event->uid = static_cast<uint32_t>(uid);
    // Only the low byte of type and kind is kept: a type of 0x105 is read as 5.
    event->type = static_cast<uint32_t>(type) & 0xff;
    event->kind = static_cast<uint32_t>(kind) & 0xff;
    event->index = static_cast<uint32_t>(index);
    return 0;
}

int zu_parse_event(struct evbuffer *buffer, zu_event *event, const zu_package_sizes *sizes)
{
    // Decoding goes into a local record, so `*event` is left untouched whenever -1 is returned.
    zu_event decoded{};
    if (sizes->params_size < 0 || zu_parse_event_header(buffer, &decoded, sizes->header_size) != 0) {
        return -1;
    }
    // The header is consumed before the block is decoded, so a frame that fails after this point
    // has lost part of its bytes; a caller that skips it must measure how much is already gone.
    evbuffer_drain(buffer, sizes->header_size);
    const auto params_size = static_cast<size_t>(sizes->params_size);
    if (params_size > 0) {
        const auto *bytes = reinterpret_cast<const char *>(evbuffer_pullup(buffer, static_cast<ev_ssize_t>(params_size)));
        if (bytes == nullptr) {
            return -1;
        }
        const zu_event_type_row *row = zu_event_type_find(decoded.type);
        // A type with no row or no decoder keeps no block (null, size 0), but its bytes are still
        // drained.
        const zu_param_decoder decode = row != nullptr ? row->decode : nullptr;
        if (decode != nullptr && decode(bytes, params_size, &decoded.params, &decoded.params_size) != 0) {
            return -1;
        }
        evbuffer_drain(buffer, params_size);
    }
    *event = decoded;
    return 0;
}

int32_t zu_serialize_event(const zu_event *event, char **out)
{
    zu_msgpack_writer params;
    const zu_event_type_row *row = zu_event_type_find(event->type);
    const zu_param_encoder encode = row != nullptr ? row->encode : nullptr;
    // An event without params, or whose type has no encoder, is sent with an empty block.
    if (encode != nullptr && event->params != nullptr && encode(event->params, event->params_size, &params) != 0) {
        return -1;
    }
    char header_bytes[32]; // four integers take at most 21 bytes
    zu_msgpack_writer header(header_bytes, sizeof header_bytes);
    zu_msgpack_start_array(&header, 4);
    for (const uint32_t value : {event->uid, event->type, event->kind, event->index}) {
        zu_msgpack_write_uint(&header, value);
    }
    // Both length words, the header and the block: a 5-byte header and a 10-byte block give 23
    // bytes, with 19 and 5 in the length words.
    const size_t total = 8 + header.size + params.size;
    if (params.error || header.error || total > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    auto *frame = static_cast<char *>(malloc(total));
    if (frame == nullptr) {
        return -1;
    }
    put_be32(frame, static_cast<uint32_t>(total - 4));
    put_be32(frame + 4, static_cast<uint32_t>(header.size));
    memcpy(frame + 8, header.data, header.size);
    if (params.size > 0) {
        memcpy(frame + 8 + header.size, params.data, params.size);
    }
    *out = frame;
    return static_cast<int32_t>(total);
}

void zu_free_event_param(zu_event *event)
{
    if (event == nullptr || event->params == nullptr) {
        return;
    }
    // Text events and AUTHORIZE responses own a heap buffer inside their block. Clearing `params`
    // afterwards makes a second call do nothing.
    if (event->type == INPUT_TEXT || event->type == INPUT_GET) {
        free(static_cast<zu_text_params *>(event->params)->text);
    } else if (owns_mac_list(event)) {
        free(static_cast<zu_authorize_response *>(event->params)->mac_list);
    }
    free(event->params);
    event->params = nullptr;
}

void zu_free_event(zu_event *event)
{
    // The record itself is released with free(), so it must come from malloc.
    zu_free_event_param(event);
    free(event);
}
