// MessagePack reader and writer over msgpuck: bounds-checked reads with a sticky error, shortest-form writes.
#include "protocol/zu_msgpack.h"

#include <msgpuck.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Returns the default tag (nil, all fields zero) so callers can write return fail(r). Setting an
// error that is already set changes nothing.
zu_msgpack_tag fail(zu_msgpack_reader *r)
{
    r->error = true;
    return {};
}

// Bytes the header of the value at p still lacks beyond end (0 or less: none). Nil and booleans are
// their first byte; ext headers are measured by read_ext.
ptrdiff_t missing_header_bytes(const char *p, const char *end)
{
    // Each msgpuck check returns how many bytes are still missing. Example: 0xcd (uint16) with two
    // bytes left needs three, so the result is 1 and read_tag fails.
    switch (mp_typeof(*p)) {
    case MP_UINT:
        return mp_check_uint(p, end);
    case MP_INT:
        return mp_check_int(p, end);
    case MP_FLOAT:
        return mp_check_float(p, end);
    case MP_DOUBLE:
        return mp_check_double(p, end);
    case MP_STR:
        return mp_check_strl(p, end);
    case MP_BIN:
        return mp_check_binl(p, end);
    case MP_ARRAY:
        return mp_check_array(p, end);
    case MP_MAP:
        return mp_check_map(p, end);
    default:
        return 0;
    }
}

// Decodes a header that is known to be complete and is no ext.
void decode_header(const char **p, zu_msgpack_tag *tag)
{
    using t = zu_msgpack_type;
    // Fields not named in a case keep their defaults, so a uint tag, for example, has boolean
    // false. Ext never reaches this switch because read_tag sends it to read_ext.
    switch (mp_typeof(**p)) {
    case MP_BOOL:
        *tag = {.type = t::boolean, .boolean = mp_decode_bool(p)};
        break;
    case MP_UINT:
        *tag = {.type = t::uint, .u = mp_decode_uint(p)};
        break;
    case MP_INT:
        *tag = {.type = t::sint, .i = mp_decode_int(p)};
        break;
    case MP_FLOAT:
        *tag = {.type = t::float32, .f = mp_decode_float(p)};
        break;
    case MP_DOUBLE:
        *tag = {.type = t::float64, .f = mp_decode_double(p)};
        break;
    case MP_STR:
        *tag = {.type = t::str, .count = mp_decode_strl(p)};
        break;
    case MP_BIN:
        *tag = {.type = t::bin, .count = mp_decode_binl(p)};
        break;
    case MP_ARRAY:
        *tag = {.type = t::array, .count = mp_decode_array(p)};
        break;
    case MP_MAP:
        *tag = {.type = t::map, .count = mp_decode_map(p)};
        break;
    default:
        mp_decode_nil(p);
    }
}

// msgpuck has no ext reader: fixext d4..d8 carry 1..16 bytes, ext c7..c9 a 1, 2 or 4 byte length,
// then comes the type byte. 0xc1 is never used.
bool read_ext(const char **p, const char *end, zu_msgpack_tag *tag)
{
    const auto c = static_cast<uint8_t>(**p);
    size_t length_bytes = 0;
    uint32_t count = 0;
    // Fixext d4..d8 carry 1, 2, 4, 8 and 16 payload bytes. Ext c7, c8 and c9 read a 1, 2 or 4 byte
    // big-endian length.
    if (c >= 0xd4 && c <= 0xd8) {
        count = 1U << (c - 0xd4);
    } else if (c >= 0xc7 && c <= 0xc9) {
        length_bytes = size_t{1} << (c - 0xc7);
    } else {
        return false;
    }
    // The marker, the length bytes and the type byte must be present, e.g. 4 bytes for c8. The
    // payload is checked later by zu_msgpack_read_bytes_inplace.
    if (static_cast<size_t>(end - *p) < 2 + length_bytes) {
        return false;
    }
    const char *q = *p + 1;
    for (size_t k = 0; k < length_bytes; ++k) {
        count = count << 8 | static_cast<uint8_t>(*q++);
    }
    tag->type = zu_msgpack_type::ext;
    tag->ext_type = static_cast<int8_t>(*q++);
    tag->count = count;
    *p = q;
    return true;
}

// Reads an integer tag and yields its value when it lies in [min, max].
template <typename T>
T expect_integer(zu_msgpack_reader *r, T min, T max)
{
    const zu_msgpack_tag tag = zu_msgpack_read_tag(r);
    if (tag.type == zu_msgpack_type::uint && tag.u <= static_cast<uint64_t>(max)) {
        return static_cast<T>(tag.u);
    }
    // A non-negative value may arrive in a signed form. Comparing it with max as unsigned keeps
    // uint64's max from becoming -1. Example for i32: sint -1 passes, and uint 0xffffffff exceeds
    // max, giving 0 with error. For u32, min is 0, so every negative fails.
    if (tag.type == zu_msgpack_type::sint && tag.i >= static_cast<int64_t>(min) &&
        (tag.i < 0 || static_cast<uint64_t>(tag.i) <= static_cast<uint64_t>(max))) {
        return static_cast<T>(tag.i);
    }
    fail(r);
    return 0;
}

uint32_t expect_count(zu_msgpack_reader *r, zu_msgpack_type type)
{
    const zu_msgpack_tag tag = zu_msgpack_read_tag(r);
    if (tag.type != type) {
        fail(r);
        return 0;
    }
    return tag.count;
}

// Length of the UTF-8 sequence that starts at s (at most n bytes), or 0 when it is invalid: overlong
// forms, surrogates and code points past U+10FFFF included.
size_t utf8_sequence(const unsigned char *s, size_t n)
{
    // min_value[length] is the smallest code point a sequence of that length may carry; indices 0
    // and 1 are unused.
    static constexpr uint32_t min_value[] = {0, 0, 0x80, 0x800, 0x10000};
    // The lead byte gives the length. Bytes 80..bf are continuations and f8..ff lead nothing; both
    // give 0.
    const size_t length = s[0] < 0x80 ? 1 : s[0] < 0xc0 ? 0 : s[0] < 0xe0 ? 2 : s[0] < 0xf0 ? 3 : s[0] < 0xf8 ? 4 : 0;
    if (length == 0 || length > n) {
        return 0;
    }
    if (length == 1) {
        return 1;
    }
    // 0x7f >> length keeps the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and
    // 4.
    uint32_t value = s[0] & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xc0) != 0x80) {
            return 0;
        }
        value = value << 6 | (s[k] & 0x3f);
    }
    const bool surrogate = value >= 0xd800 && value <= 0xdfff;
    // Example: c0 80 decodes to 0, below 0x80, so it is overlong. ed a0 80 is 0xd800, a surrogate.
    // f4 90 80 80 is 0x110000, past the top.
    return value < min_value[length] || value > 0x10ffff || surrogate ? 0 : length;
}

bool utf8_without_zero(const char *text, size_t n)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    for (size_t k = 0; k < n;) {
        // A zero byte is valid one-byte UTF-8, so it is rejected here explicitly.
        const size_t length = s[k] == 0 ? 0 : utf8_sequence(s + k, n - k);
        if (length == 0) {
            return false;
        }
        k += length;
    }
    return true;
}

// Room for n more bytes, growing a growable buffer; false, with the error set, when there is none.
bool reserve(zu_msgpack_writer *w, size_t n)
{
    // An earlier error and a buffer that already has room both end here; the result is false only
    // for the error.
    if (w->error || w->capacity - w->size >= n) {
        return !w->error;
    }
    if (w->growable) {
        // Example: an empty buffer asked for 5 bytes grows to 64, and capacity 64 with size 60
        // asked for 10 grows to 128.
        const size_t capacity = std::max({w->capacity * 2, w->size + n, size_t{64}});
        // If realloc fails, the old data stays and the destructor still frees it. A fixed buffer
        // never grows, so running out of room there sets the error.
        if (auto *grown = static_cast<char *>(realloc(w->data, capacity))) {
            w->data = grown;
            w->capacity = capacity;
            return true;
        }
    }
    w->error = true;
    return false;
}

// Runs a msgpuck encoder that writes exactly n bytes at the writer's position.
template <typename Encode>
void put(zu_msgpack_writer *w, size_t n, Encode encode)
{
    if (reserve(w, n)) {
        // The encoder returns the byte after what it wrote. The n from mp_sizeof_* must match it,
        // because reserve made room for only n bytes.
        w->size = static_cast<size_t>(encode(w->data + w->size) - w->data);
    }
}

} // namespace

zu_msgpack_tag zu_msgpack_read_tag(zu_msgpack_reader *r)
{
    // Reading past the end fails, which is how a short section turns its missing trailing values
    // into zeros.
    if (r->error || r->pos >= r->end) {
        return fail(r);
    }
    zu_msgpack_tag tag;
    const char *p = r->pos;
    // Ext goes first because missing_header_bytes has no case for it.
    if (mp_typeof(*p) == MP_EXT) {
        if (!read_ext(&p, r->end, &tag)) {
            return fail(r);
        }
    } else if (missing_header_bytes(p, r->end) > 0) {
        return fail(r);
    } else {
        decode_header(&p, &tag);
    }
    r->pos = p;
    return tag;
}

uint32_t zu_msgpack_expect_array(zu_msgpack_reader *r)
{
    return expect_count(r, zu_msgpack_type::array);
}

uint32_t zu_msgpack_expect_map(zu_msgpack_reader *r)
{
    return expect_count(r, zu_msgpack_type::map);
}

uint32_t zu_msgpack_expect_str(zu_msgpack_reader *r)
{
    return expect_count(r, zu_msgpack_type::str);
}

int32_t zu_msgpack_expect_i32(zu_msgpack_reader *r)
{
    return expect_integer<int32_t>(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

uint32_t zu_msgpack_expect_u32(zu_msgpack_reader *r)
{
    return expect_integer<uint32_t>(r, 0, std::numeric_limits<uint32_t>::max());
}

uint64_t zu_msgpack_expect_u64(zu_msgpack_reader *r)
{
    return expect_integer<uint64_t>(r, 0, std::numeric_limits<uint64_t>::max());
}

float zu_msgpack_expect_float(zu_msgpack_reader *r)
{
    const zu_msgpack_tag tag = zu_msgpack_read_tag(r);
    switch (tag.type) {
    case zu_msgpack_type::uint:
        return static_cast<float>(tag.u);
    case zu_msgpack_type::sint:
        return static_cast<float>(tag.i);
    case zu_msgpack_type::float32:
    case zu_msgpack_type::float64:
        // float64 and large integers are narrowed to float and may lose precision.
        return static_cast<float>(tag.f);
    default:
        fail(r);
        return 0.0F;
    }
}

bool zu_msgpack_expect_bool(zu_msgpack_reader *r)
{
    const zu_msgpack_tag tag = zu_msgpack_read_tag(r);
    if (tag.type != zu_msgpack_type::boolean) {
        fail(r);
    }
    return tag.boolean;
}

const char *zu_msgpack_read_bytes_inplace(zu_msgpack_reader *r, size_t count)
{
    // A count of 0 succeeds even at the end and returns the current position, not null.
    if (r->error || static_cast<size_t>(r->end - r->pos) < count) {
        fail(r);
        return nullptr;
    }
    const char *bytes = r->pos;
    r->pos += count;
    return bytes;
}

void zu_msgpack_expect_utf8_cstr(zu_msgpack_reader *r, char *buf, size_t size)
{
    const uint32_t length = zu_msgpack_expect_str(r);
    // The terminator needs a byte, so a length equal to size also fails. The read below then sees
    // the error and takes the empty-text branch. Example: size 16 with a 16-byte string gives ""
    // and the error.
    if (length >= size) {
        fail(r);
    }
    const char *bytes = zu_msgpack_read_bytes_inplace(r, length);
    if (bytes == nullptr || !utf8_without_zero(bytes, length)) {
        fail(r);
        if (size > 0) {
            buf[0] = '\0';
        }
        return;
    }
    memcpy(buf, bytes, length);
    buf[length] = '\0';
}

zu_msgpack_writer::~zu_msgpack_writer()
{
    // A fixed buffer belongs to the caller and is not freed.
    if (growable) {
        free(data);
    }
}

void zu_msgpack_start_array(zu_msgpack_writer *w, uint32_t count)
{
    // This writes only the header; the caller then writes the count elements (or pairs, for a
    // map).
    put(w, mp_sizeof_array(count), [count](char *p) { return mp_encode_array(p, count); });
}

void zu_msgpack_start_map(zu_msgpack_writer *w, uint32_t count)
{
    put(w, mp_sizeof_map(count), [count](char *p) { return mp_encode_map(p, count); });
}

void zu_msgpack_write_uint(zu_msgpack_writer *w, uint64_t value)
{
    put(w, mp_sizeof_uint(value), [value](char *p) { return mp_encode_uint(p, value); });
}

void zu_msgpack_write_int(zu_msgpack_writer *w, int64_t value)
{
    // Non-negative values take the unsigned forms, so mp_encode_int is given only negative values.
    if (value >= 0) {
        zu_msgpack_write_uint(w, static_cast<uint64_t>(value));
        return;
    }
    put(w, mp_sizeof_int(value), [value](char *p) { return mp_encode_int(p, value); });
}

void zu_msgpack_write_bool(zu_msgpack_writer *w, bool value)
{
    put(w, mp_sizeof_bool(value), [value](char *p) { return mp_encode_bool(p, value); });
}

void zu_msgpack_write_float(zu_msgpack_writer *w, float value)
{
    // mp_encode_float always writes the five-byte float32 form.
    put(w, mp_sizeof_float(value), [value](char *p) { return mp_encode_float(p, value); });
}

void zu_msgpack_write_str(zu_msgpack_writer *w, const char *str, uint32_t length)
{
    // A length of 0 swaps in "" so a null str is never handed to the encoder.
    const char *bytes = length == 0 ? "" : str;
    put(w, mp_sizeof_str(length), [bytes, length](char *p) { return mp_encode_str(p, bytes, length); });
}

void zu_msgpack_write_cstr(zu_msgpack_writer *w, const char *str)
{
    const size_t length = strlen(str);
    // A string longer than a str header's 32-bit length can express sets the error directly.
    if (length > std::numeric_limits<uint32_t>::max()) {
        w->error = true;
        return;
    }
    zu_msgpack_write_str(w, str, static_cast<uint32_t>(length));
}
