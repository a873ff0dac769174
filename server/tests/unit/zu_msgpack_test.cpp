// Tests of the MessagePack reader and writer: integer widths, float widening, tags, strings, sticky errors.
#include "protocol/zu_msgpack.h"

#include "hex_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// One input in hex with the expected result of three readers: whether each accepts it and the
// value it returns. A refusal returns 0, so failing rows expect 0.
struct integer_case {
    const char *hex;
    bool i32_ok;
    int32_t i32;
    bool u32_ok;
    uint32_t u32;
    bool u64_ok;
    uint64_t u64;
};

TEST(zu_msgpack_reader, expect_integer_acceptsEveryFormThatFits)
{
    // A reader accepts a value only when it fits that reader's type, whatever width it was encoded
    // in. cd 01 00, a 16-bit form, gives 256 to all three readers. The negative d1 ff 06 gives
    // -250 to the i32 reader only, and ce 80 00 00 00 exceeds int32 but fits both unsigned
    // readers. A float, a string, nil, a truncated form and empty input fail all three.
    const integer_case cases[] = {
        {"05", true, 5, true, 5, true, 5},
        {"cc 96", true, 150, true, 150, true, 150},
        {"cd 01 00", true, 256, true, 256, true, 256},
        {"d0 05", true, 5, true, 5, true, 5},
        {"d1 ff 06", true, -250, false, 0, false, 0},
        {"ff", true, -1, false, 0, false, 0},
        {"d2 80 00 00 00", true, INT32_MIN, false, 0, false, 0},
        {"d3 ff ff ff ff 7f ff ff ff", false, 0, false, 0, false, 0},
        {"ce 7f ff ff ff", true, INT32_MAX, true, 0x7fffffffU, true, 0x7fffffffU},
        {"ce 80 00 00 00", false, 0, true, 0x80000000U, true, 0x80000000U},
        {"cf 00 00 00 01 00 00 00 00", false, 0, false, 0, true, 0x100000000ULL},
        {"cf ff ff ff ff ff ff ff ff", false, 0, false, 0, true, UINT64_MAX},
        {"ca 40 00 00 00", false, 0, false, 0, false, 0},
        {"a1 78", false, 0, false, 0, false, 0},
        {"c0", false, 0, false, 0, false, 0},
        {"cd 01", false, 0, false, 0, false, 0},
        {"", false, 0, false, 0, false, 0},
    };
    for (const auto &c : cases) {
        const std::string bytes = hex_bytes(c.hex);
        // Three readers over the same bytes, because an error is sticky and one failing read would
        // spoil the next.
        zu_msgpack_reader ri(bytes.data(), bytes.size());
        zu_msgpack_reader ru(bytes.data(), bytes.size());
        zu_msgpack_reader r64(bytes.data(), bytes.size());
        EXPECT_EQ(zu_msgpack_expect_i32(&ri), c.i32) << c.hex;
        EXPECT_EQ(zu_msgpack_expect_u32(&ru), c.u32) << c.hex;
        EXPECT_EQ(zu_msgpack_expect_u64(&r64), c.u64) << c.hex;
        EXPECT_EQ(!ri.error, c.i32_ok) << c.hex;
        EXPECT_EQ(!ru.error, c.u32_ok) << c.hex;
        EXPECT_EQ(!r64.error, c.u64_ok) << c.hex;
    }
}

TEST(zu_msgpack_reader, expect_float_acceptsIntegersAndBothFloatWidths)
{
    // Integers and both float widths are accepted, with a 64-bit float narrowed to float. A
    // string, a boolean and a truncated float64 are refused with 0.
    const struct {
        const char *hex;
        bool ok;
        float value;
    } cases[] = {
        {"ca 40 00 00 00", true, 2.0F},
        {"cb 40 04 00 00 00 00 00 00", true, 2.5F},
        {"02", true, 2.0F},
        {"d1 ff 06", true, -250.0F},
        {"cf 00 00 00 01 00 00 00 00", true, 4294967296.0F},
        {"a1 78", false, 0.0F},
        {"c3", false, 0.0F},
        {"cb 40 04", false, 0.0F},
    };
    for (const auto &c : cases) {
        const std::string bytes = hex_bytes(c.hex);
        zu_msgpack_reader r(bytes.data(), bytes.size());
        EXPECT_EQ(zu_msgpack_expect_float(&r), c.value) << c.hex;
        EXPECT_EQ(!r.error, c.ok) << c.hex;
    }
}

TEST(zu_msgpack_reader, read_tag_readsHeadersOfEveryType)
{
    using t = zu_msgpack_type;
    // count is the element count for arrays and maps and the byte length for strings, bin and ext.
    // consumed counts the header only, so "93 01 02 03" consumes one byte and the payload is left
    // to the caller. A header claiming more bytes than the input holds, db ff ff ff ff, is still
    // read without error. The marker c1, truncated headers and empty input fail with a nil tag and
    // count 0.
    const struct {
        const char *hex;
        bool ok;
        zu_msgpack_type type;
        uint32_t count;
        size_t consumed;
    } cases[] = {
        {"c0", true, t::nil, 0, 1},
        {"c3", true, t::boolean, 0, 1},
        {"cc 96", true, t::uint, 0, 2},
        {"e0", true, t::sint, 0, 1},
        {"ca 40 00 00 00", true, t::float32, 0, 5},
        {"cb 40 04 00 00 00 00 00 00", true, t::float64, 0, 9},
        {"93 01 02 03", true, t::array, 3, 1},
        {"dc 00 10", true, t::array, 16, 3},
        {"dd 00 01 00 00", true, t::array, 65536, 5},
        {"84", true, t::map, 4, 1},
        {"de 00 11", true, t::map, 17, 3},
        {"a3 61 62 63", true, t::str, 3, 1},
        {"d9 20", true, t::str, 32, 2},
        {"db ff ff ff ff", true, t::str, 0xffffffffU, 5},
        {"c4 03 01 02 03", true, t::bin, 3, 2},
        {"d4 07 00", true, t::ext, 1, 2},
        {"d8 07", true, t::ext, 16, 2},
        {"c7 05 02", true, t::ext, 5, 3},
        {"c9 00 00 01 00 02", true, t::ext, 256, 6},
        {"c1", false, t::nil, 0, 0},
        {"dc 00", false, t::nil, 0, 0},
        {"d9", false, t::nil, 0, 0},
        {"c7 05", false, t::nil, 0, 0},
        {"cf 00", false, t::nil, 0, 0},
        {"", false, t::nil, 0, 0},
    };
    for (const auto &c : cases) {
        const std::string bytes = hex_bytes(c.hex);
        zu_msgpack_reader r(bytes.data(), bytes.size());
        const zu_msgpack_tag tag = zu_msgpack_read_tag(&r);
        EXPECT_EQ(!r.error, c.ok) << c.hex;
        EXPECT_EQ(tag.type, c.type) << c.hex;
        EXPECT_EQ(tag.count, c.count) << c.hex;
        if (c.ok) {
            // Consumed bytes are checked only on success; after a failure the position is not part
            // of the expected result.
            EXPECT_EQ(static_cast<size_t>(r.pos - bytes.data()), c.consumed) << c.hex;
        }
    }
}

TEST(zu_msgpack_reader, read_tag_carriesScalarValues)
{
    // A boolean, an int16, a float64 and a fixext 1 in a row. The tags carry the boolean, the
    // integer, the double and the signed ext type, fe being -2.
    const std::string bytes = hex_bytes("c3 d1 ff 06 cb 40 04 00 00 00 00 00 00 d4 fe 00");
    zu_msgpack_reader r(bytes.data(), bytes.size());
    EXPECT_TRUE(zu_msgpack_read_tag(&r).boolean);
    EXPECT_EQ(zu_msgpack_read_tag(&r).i, -250);
    EXPECT_EQ(zu_msgpack_read_tag(&r).f, 2.5);
    EXPECT_EQ(zu_msgpack_read_tag(&r).ext_type, -2);
    EXPECT_FALSE(r.error);
}

TEST(zu_msgpack_reader, error_isSticky)
{
    // The first call fails on a string. Every later call then returns zero, false or null,
    // although 05, c3 and 91 would be valid for the matching calls, and read_tag gives nil.
    const std::string bytes = hex_bytes("a1 78 05 c3 91 a1 78");
    zu_msgpack_reader r(bytes.data(), bytes.size());
    EXPECT_EQ(zu_msgpack_expect_i32(&r), 0);
    ASSERT_TRUE(r.error);
    // Preset to "x" so the test sees the failed call write an empty string.
    char text[8] = "x";
    EXPECT_EQ(zu_msgpack_expect_u32(&r), 0U);
    EXPECT_FALSE(zu_msgpack_expect_bool(&r));
    EXPECT_EQ(zu_msgpack_expect_array(&r), 0U);
    EXPECT_EQ(zu_msgpack_expect_str(&r), 0U);
    EXPECT_EQ(zu_msgpack_read_bytes_inplace(&r, 0), nullptr);
    zu_msgpack_expect_utf8_cstr(&r, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(zu_msgpack_read_tag(&r).type, zu_msgpack_type::nil);
    EXPECT_TRUE(r.error);
}

TEST(zu_msgpack_reader, expect_containers_rejectOtherTypes)
{
    // 82 is a map of two and is accepted. 92 is an array, so expect_map refuses it with 0 and an
    // error.
    const std::string bytes = hex_bytes("82 92");
    zu_msgpack_reader r(bytes.data(), bytes.size());
    EXPECT_EQ(zu_msgpack_expect_map(&r), 2U);
    EXPECT_EQ(zu_msgpack_expect_map(&r), 0U);
    EXPECT_TRUE(r.error);
}

TEST(zu_msgpack_reader, read_bytes_inplace_failsPastTheEnd)
{
    // After the 3-byte string is read, a string header claiming 0xffffffff bytes is accepted.
    // Asking for those bytes returns null and sets the error, since only one byte follows.
    const std::string bytes = hex_bytes("a3 61 62 63 db ff ff ff ff 61");
    zu_msgpack_reader r(bytes.data(), bytes.size());
    ASSERT_EQ(zu_msgpack_expect_str(&r), 3U);
    EXPECT_EQ(std::string(zu_msgpack_read_bytes_inplace(&r, 3), 3), "abc");
    ASSERT_EQ(zu_msgpack_expect_str(&r), 0xffffffffU);
    EXPECT_EQ(zu_msgpack_read_bytes_inplace(&r, 0xffffffffU), nullptr);
    EXPECT_TRUE(r.error);
}

TEST(zu_msgpack_reader, expect_utf8_cstr_acceptsOnlyBoundedUtf8WithoutZero)
{
    // size is the whole buffer, terminator included: "abc" needs 4 and fails in 3, and the empty
    // string needs 1. Refused inputs include an embedded zero, overlong encodings (c0 80, e0 80
    // 80) and an encoded surrogate (ed a0 80). So are a code point above U+10FFFF (f4 90 80 80), a
    // lone continuation byte, an ff byte and a cut sequence. Fewer bytes than the header claims
    // and a non-string are refused too.
    const struct {
        const char *hex;
        size_t size;
        const char *text; // null: rejected
    } cases[] = {
        {"a3 61 62 63", 4, "abc"},
        {"a3 61 62 63", 3, nullptr},
        {"a0", 1, ""},
        {"a0", 0, nullptr},
        {"a2 c3 a9", 3, "\xc3\xa9"},
        {"a4 f0 9f 98 80", 5, "\xf0\x9f\x98\x80"},
        {"a2 61 00", 8, nullptr},
        {"a2 c0 80", 8, nullptr},
        {"a3 e0 80 80", 8, nullptr},
        {"a3 ed a0 80", 8, nullptr},
        {"a4 f4 90 80 80", 8, nullptr},
        {"a1 80", 8, nullptr},
        {"a1 ff", 8, nullptr},
        {"a2 e2 82", 8, nullptr},
        {"a3 61 62", 8, nullptr},
        {"05", 8, nullptr},
    };
    for (const auto &c : cases) {
        const std::string bytes = hex_bytes(c.hex);
        zu_msgpack_reader r(bytes.data(), bytes.size());
        char buf[8] = "garbage";
        zu_msgpack_expect_utf8_cstr(&r, buf, c.size);
        EXPECT_EQ(r.error, c.text == nullptr) << c.hex << " size " << c.size;
        // With size 0 the buffer is not checked; otherwise a refusal leaves it as an empty string.
        if (c.size > 0) {
            EXPECT_STREQ(buf, c.text != nullptr ? c.text : "") << c.hex;
        }
    }
}

// Copies the bytes written so far into a string for comparison.
std::string written(const zu_msgpack_writer &w)
{
    return std::string(w.data, w.size);
}

TEST(zu_msgpack_writer, integers_takeTheShortestForm)
{
    // Each value must take the shortest MessagePack form. Non-negative values up to 127 fit the
    // fixint byte, then come the 8, 16, 32 and 64-bit unsigned forms. Negatives down to -32 fit
    // one byte, then come the 8, 16, 32 and 64-bit signed forms. So 128 already needs cc and -33
    // needs d0.
    const struct {
        int64_t value;
        const char *hex;
    } cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "cc 80"},
        {150, "cc 96"},
        {255, "cc ff"},
        {256, "cd 01 00"},
        {65535, "cd ff ff"},
        {65536, "ce 00 01 00 00"},
        {INT64_C(4294967296), "cf 00 00 00 01 00 00 00 00"},
        {-1, "ff"},
        {-32, "e0"},
        {-33, "d0 df"},
        {-128, "d0 80"},
        {-129, "d1 ff 7f"},
        {-250, "d1 ff 06"},
        {-32769, "d2 ff ff 7f ff"},
        {INT64_MIN, "d3 80 00 00 00 00 00 00 00"},
    };
    for (const auto &c : cases) {
        zu_msgpack_writer w;
        zu_msgpack_write_int(&w, c.value);
        EXPECT_EQ(written(w), hex_bytes(c.hex)) << c.value;
        // A non-negative value written through write_uint must give exactly the same bytes as
        // write_int.
        if (c.value >= 0) {
            zu_msgpack_writer wu;
            zu_msgpack_write_uint(&wu, static_cast<uint64_t>(c.value));
            EXPECT_EQ(written(wu), hex_bytes(c.hex)) << c.value;
        }
    }
}

TEST(zu_msgpack_writer, otherValues_writeTheirForms)
{
    // A writer built without a buffer grows as needed, as the round trip below also shows.
    zu_msgpack_writer w;
    zu_msgpack_start_array(&w, 3);
    // 16 elements exceed the fixarray header, so dc with a 16-bit count is used. Likewise the
    // 32-byte string needs d9, and the empty string with a null pointer writes a0. The float goes
    // out as float32, ca.
    zu_msgpack_start_array(&w, 16);
    zu_msgpack_start_map(&w, 4);
    zu_msgpack_write_bool(&w, true);
    zu_msgpack_write_bool(&w, false);
    zu_msgpack_write_float(&w, 2.0F);
    zu_msgpack_write_cstr(&w, "abc");
    zu_msgpack_write_str(&w, nullptr, 0);
    zu_msgpack_write_str(&w, std::string(32, 'x').data(), 32);
    zu_msgpack_write_uint(&w, UINT64_MAX);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(written(w), hex_bytes("93 dc 00 10 84 c3 c2 ca 40 00 00 00 a3 61 62 63 a0 d9 20") + std::string(32, 'x') +
                              hex_bytes("cf ff ff ff ff ff ff ff ff"));
}

TEST(zu_msgpack_writer, fixedBuffer_stopsAtItsEndWithError)
{
    char buf[5] = {};
    // Limit 4 inside a 5-byte array; the spare byte shows whether anything is written past the
    // limit.
    zu_msgpack_writer w(buf, 4);
    // The string takes exactly the 4 bytes, a3 and "abc", so reaching the limit raises no error.
    zu_msgpack_write_cstr(&w, "abc");
    ASSERT_FALSE(w.error);
    EXPECT_EQ(w.data, buf);
    zu_msgpack_write_uint(&w, 1);
    // The uint no longer fits and sets the error. Later writes, even of an empty string, add
    // nothing, so size stays 4 and the fifth byte stays 0.
    EXPECT_TRUE(w.error);
    zu_msgpack_write_str(&w, "", 0);
    EXPECT_EQ(w.size, 4U);
    EXPECT_EQ(std::string(buf, 5), hex_bytes("a3 61 62 63 00"));
}

TEST(zu_msgpack_writer, growable_roundTripsThroughTheReader)
{
    zu_msgpack_writer w;
    constexpr uint32_t n = 2000;
    zu_msgpack_start_array(&w, n);
    for (uint32_t k = 0; k < n; ++k) {
        // The values run from -1000000 at k = 0 to 79965497 at k = 1999, in steps of 40503, so the
        // writer uses several widths of both signs. A count of 2000 also needs a 16-bit array
        // header.
        zu_msgpack_write_int(&w, static_cast<int32_t>(k * 40503U) - 1000000);
    }
    ASSERT_FALSE(w.error);
    zu_msgpack_reader r(w.data, w.size);
    ASSERT_EQ(zu_msgpack_expect_array(&r), n);
    for (uint32_t k = 0; k < n; ++k) {
        ASSERT_EQ(zu_msgpack_expect_i32(&r), static_cast<int32_t>(k * 40503U) - 1000000);
    }
    EXPECT_FALSE(r.error);
    // The reader must consume exactly all the bytes written.
    EXPECT_EQ(r.pos, r.end);
}

} // namespace
