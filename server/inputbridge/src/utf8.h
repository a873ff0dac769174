// UTF-8 checks, decoding and conversion for texts that cross the bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True for a Unicode scalar value: at most U+10FFFF and not a surrogate.
bool utf8_is_scalar(char32_t c);

// The code points of a well-formed UTF-8 text (shortest forms, scalar values only), or nothing.
std::optional<std::u32string> utf8_decode(std::string_view text);

// The UTF-8 form of a Latin-1 (ISO 8859-1) text: each byte is the code point of the same value.
std::string utf8_from_latin1(std::string_view text);

// The UTF-8 form of scalar values.
std::string utf8_encode(std::u32string_view text);
