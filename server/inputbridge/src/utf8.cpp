// UTF-8 checks, decoding and conversion for texts that cross the bridge.
#include "utf8.h"

namespace {

// Length of a sequence from its lead byte, or 0 for a byte that cannot lead.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Smallest value each length may encode; anything below is an overlong form.
constexpr char32_t k_min_value[] = {0, 0, 0x80, 0x800, 0x10000};

} // namespace

bool utf8_is_scalar(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::optional<std::u32string> utf8_decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int len = sequence_length(lead);
        if (len == 0 || i + len > text.size())
            return std::nullopt;
        char32_t c = len == 1 ? lead : lead & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        if (c < k_min_value[len] || !utf8_is_scalar(c))
            return std::nullopt;
        out.push_back(c);
        i += len;
    }
    return out;
}

std::string utf8_encode(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Latin-1 bytes are the first 256 code points.
std::string utf8_from_latin1(std::string_view text)
{
    std::u32string points(text.begin(), text.end());
    for (char32_t &c : points)
        c &= 0xFF;
    return utf8_encode(points);
}
