// MessagePack reader and writer of the wire protocol, the HTTP interface and the client, over msgpuck.
#pragma once

#include <cstddef>
#include <cstdint>

// Reader over a caller's byte range (not copied, must outlive the reader). The error is sticky: after
// the first failed read every later read yields zero, false, null or an empty string and the error stays.
struct zu_msgpack_reader {
    zu_msgpack_reader(const char *data, size_t size) : pos(data), end(data + size) {}

    const char *pos;    // next byte to read
    const char *end;    // one past the last byte
    bool error = false; // set by the first failed read
};

enum class zu_msgpack_type : uint8_t { nil, boolean, uint, sint, float32, float64, str, bin, array, map, ext };

// One value's header. For str, bin and ext only the header is consumed; the payload of `count` bytes
// follows and is read with zu_msgpack_read_bytes_inplace.
struct zu_msgpack_tag {
    zu_msgpack_type type = zu_msgpack_type::nil;
    bool boolean = false; // boolean
    uint64_t u = 0;       // uint
    int64_t i = 0;        // sint (the signed forms; a non-negative value may come in one)
    double f = 0.0;       // float32 and float64
    uint32_t count = 0;   // elements of an array, pairs of a map, payload bytes of str, bin and ext
    int8_t ext_type = 0;  // ext
};

// Reads the next value's header; a nil tag once the reader is in error.
zu_msgpack_tag zu_msgpack_read_tag(zu_msgpack_reader *r);

// Element count of an array or pair count of a map; 0 and error for anything else.
uint32_t zu_msgpack_expect_array(zu_msgpack_reader *r);
uint32_t zu_msgpack_expect_map(zu_msgpack_reader *r);

// Any integer form whose value fits the asked type; 0 and error otherwise.
int32_t zu_msgpack_expect_i32(zu_msgpack_reader *r);
uint32_t zu_msgpack_expect_u32(zu_msgpack_reader *r);
uint64_t zu_msgpack_expect_u64(zu_msgpack_reader *r);

// Any integer, float32 or float64, converted to float; 0.0 and error otherwise.
float zu_msgpack_expect_float(zu_msgpack_reader *r);

bool zu_msgpack_expect_bool(zu_msgpack_reader *r);

// Reads a string header and returns the byte count that follows; 0 and error for anything else.
uint32_t zu_msgpack_expect_str(zu_msgpack_reader *r);

// The next `count` bytes in place, or null and error when fewer remain.
const char *zu_msgpack_read_bytes_inplace(zu_msgpack_reader *r, size_t count);

// Copies a string into buf as a zero-terminated text. Error, with buf holding the empty text, when the
// value is no string, is not valid UTF-8, contains a zero byte or needs more than `size` bytes.
void zu_msgpack_expect_utf8_cstr(zu_msgpack_reader *r, char *buf, size_t size);

// Writer into a growable heap buffer (default) or into a caller's fixed buffer. Writing past a fixed
// buffer, or failing to grow, sets the sticky error; nothing more is written after it.
struct zu_msgpack_writer {
    zu_msgpack_writer() = default;
    zu_msgpack_writer(char *buf, size_t size) : data(buf), capacity(size), growable(false) {}
    ~zu_msgpack_writer();
    zu_msgpack_writer(const zu_msgpack_writer &) = delete;
    zu_msgpack_writer &operator=(const zu_msgpack_writer &) = delete;

    char *data = nullptr; // the output; owned by the writer when growable
    size_t size = 0;      // bytes written
    size_t capacity = 0;
    bool growable = true;
    bool error = false;
};

void zu_msgpack_start_array(zu_msgpack_writer *w, uint32_t count);
void zu_msgpack_start_map(zu_msgpack_writer *w, uint32_t count);
// Integers in their shortest form; a non-negative signed value takes the unsigned forms.
void zu_msgpack_write_uint(zu_msgpack_writer *w, uint64_t value);
void zu_msgpack_write_int(zu_msgpack_writer *w, int64_t value);
void zu_msgpack_write_bool(zu_msgpack_writer *w, bool value);
// Always as float32.
void zu_msgpack_write_float(zu_msgpack_writer *w, float value);
void zu_msgpack_write_str(zu_msgpack_writer *w, const char *str, uint32_t length);
void zu_msgpack_write_cstr(zu_msgpack_writer *w, const char *str);
