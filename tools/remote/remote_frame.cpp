// The phone's side of the frame codec: requests out, response frames in, and the response layouts that
// only a client reads.
#include "remote_frame.h"

#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "protocol/zu_msgpack.h"

#include <event2/buffer.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace nvremote {

namespace {

// The codec's frame of the event, as a string; empty when it cannot encode it.
std::string serialize(const zu_event &event)
{
    char *bytes = nullptr;
    // The codec returns a buffer it allocated. Its bytes are copied into the string before free
    // releases it. A negative count means encoding failed.
    const int32_t n = zu_serialize_event(&event, &bytes);
    if (n < 0) {
        return {};
    }
    std::string out(bytes, static_cast<size_t>(n));
    free(bytes);
    return out;
}

std::string written(const zu_msgpack_writer &w)
{
    return std::string(w.data, w.size);
}

} // namespace

std::string encode_frame(uint32_t uid, uint32_t type, uint32_t kind, uint32_t index, std::string_view params)
{
    // The codec writes the header of a frame without parameters; the section goes after it and the
    // package length grows by its size.
    const zu_event header{type, kind, index, uid, nullptr, 0};
    // The length word occupies the first 4 bytes and counts everything after itself. So it is
    // rewritten as the header's remaining bytes plus the parameter section: a 20-byte header and 6
    // bytes of params give 16 + 6 = 22, in a 26-byte frame.
    std::string out = serialize(header);
    const uint32_t length = htonl(static_cast<uint32_t>(out.size() - 4 + params.size()));
    out.replace(0, 4, reinterpret_cast<const char *>(&length), 4);
    return out.append(params);
}

std::string encode_request(uint32_t uid, uint32_t type, uint32_t index, const void *block, uint64_t size)
{
    // The codec's event struct holds a non-const block pointer, hence the cast.
    const zu_event request{type, ZU_KIND_REQUEST, index, uid, const_cast<void *>(block), size};
    return serialize(request);
}

std::string authorize_params(uint32_t client_type, uint32_t version)
{
    zu_msgpack_writer w;
    // A two-element array, client type first, then version.
    zu_msgpack_start_array(&w, 2);
    zu_msgpack_write_uint(&w, client_type);
    zu_msgpack_write_uint(&w, version);
    return written(w);
}

std::string discover_params()
{
    zu_msgpack_writer w;
    // A single unsigned integer, not an array, whereas the reply decoded below is a two-element
    // array.
    zu_msgpack_write_uint(&w, ZU_DISCOVER_MAGIC);
    return written(w);
}

uint64_t frame_length(const char *bytes, size_t size)
{
    uint32_t length = 0;
    // With fewer than 8 bytes the result is 0, which cannot match the size of a non-empty
    // datagram, so callers comparing the two reject it.
    if (size < 8) {
        return 0;
    }
    memcpy(&length, bytes, sizeof length);
    // The 4ull keeps the sum in 64 bits, so a length word of 0xFFFFFFFF gives 0x100000003 instead
    // of wrapping to a small value.
    return ntohl(length) + 4ull;
}

void frame_buffer::deleter::operator()(evbuffer *buffer) const noexcept
{
    evbuffer_free(buffer);
}

frame_buffer::frame_buffer() : buffer_(evbuffer_new())
{
}

void frame_buffer::append(const char *bytes, size_t size)
{
    evbuffer_add(buffer_.get(), bytes, size);
}

void frame_buffer::clear()
{
    evbuffer_drain(buffer_.get(), evbuffer_get_length(buffer_.get()));
}

int frame_buffer::take(frame *out)
{
    evbuffer *in = buffer_.get();
    zu_package_sizes sizes{};
    zu_get_package_size(in, &sizes);
    // package_size excludes the 4-byte length word, so the whole frame is 4 bytes longer.
    const uint64_t length = sizes.package_size + 4ull;
    // At least the fixed 8 leading bytes and the whole frame must be buffered; otherwise nothing
    // is consumed and the caller reads more.
    if (evbuffer_get_length(in) < 8 || evbuffer_get_length(in) < length) {
        return 0;
    }
    frame f;
    f.bytes.resize(length);
    // The raw frame is copied out before any draining, so f.bytes keeps it whole.
    evbuffer_copyout(in, f.bytes.data(), length);
    // The first 8 bytes are drained so the header parser starts at the header. The remaining
    // length - 8 bytes are drained whether or not it decoded, so the buffer always starts at the
    // next frame and a bad frame is dropped whole.
    evbuffer_drain(in, 8);
    zu_event header{};
    const bool decoded = sizes.params_size >= 0 && zu_parse_event_header(in, &header, sizes.header_size) == 0;
    evbuffer_drain(in, length - 8);
    if (!decoded) {
        return -1;
    }
    f.uid = header.uid;
    f.type = header.type;
    f.kind = header.kind;
    f.index = header.index;
    // Parameters begin after the 8 leading bytes and the header.
    f.params = f.bytes.substr(8 + sizes.header_size);
    *out = std::move(f);
    return 1;
}

bool decode_authorize_reply(const frame &f, authorize_reply *out)
{
    zu_msgpack_reader r(f.params.data(), f.params.size());
    // Every field is read regardless of the count. The reader's error flag accumulates, and only
    // the final check decides; *out is written even when the layout is wrong.
    const uint32_t count = zu_msgpack_expect_array(&r);
    authorize_reply a;
    a.result = zu_msgpack_expect_bool(&r);
    a.server_constant = zu_msgpack_expect_u32(&r);
    a.uid = zu_msgpack_expect_u32(&r);
    a.session_port = static_cast<uint16_t>(zu_msgpack_expect_u32(&r));
    a.command_port = static_cast<uint16_t>(zu_msgpack_expect_u32(&r));
    const uint32_t n = zu_msgpack_expect_str(&r);
    const char *macs = zu_msgpack_read_bytes_inplace(&r, n);
    a.mac_list = macs != nullptr ? std::string(macs, n) : "";
    a.display_scale = zu_msgpack_expect_float(&r);
    // Only an eight-value reply carries the server version; with seven, server_version stays 0.
    if (count == 8) {
        a.server_version = zu_msgpack_expect_u32(&r);
    }
    *out = a;
    return (count == 7 || count == 8) && !r.error;
}

bool decode_discover_reply(const frame &f, uint32_t *port_value)
{
    zu_msgpack_reader r(f.params.data(), f.params.size());
    const uint32_t count = zu_msgpack_expect_array(&r);
    const uint32_t magic = zu_msgpack_expect_u32(&r);
    *port_value = zu_msgpack_expect_u32(&r);
    return count == 2 && magic == ZU_DISCOVER_MAGIC && !r.error;
}

bool decode_text_reply(const frame &f, std::string *text)
{
    void *block = nullptr;
    uint64_t size = 0;
    if (parse_text_get_response(f.params.data(), f.params.size(), &block, &size) != 0) {
        return false;
    }
    // The decoded block is wrapped in an event so zu_free_event_param can release it. The text is
    // copied out first.
    zu_event reply{INPUT_GET, ZU_KIND_RESPONSE, f.index, f.uid, block, size};
    *text = static_cast<zu_text_params *>(block)->text;
    zu_free_event_param(&reply);
    return true;
}

} // namespace nvremote
