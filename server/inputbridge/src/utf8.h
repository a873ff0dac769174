// UTF-8 checks and decoding for texts that cross the bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True for a Unicode scalar value: at most U+10FFFF and not a surrogate.
bool utf8_is_scalar(char32_t c);

// The code points of a well-formed UTF-8 text (shortest forms, scalar values only), or nothing.
std::optional<std::u32string> utf8_decode(std::string_view text);

