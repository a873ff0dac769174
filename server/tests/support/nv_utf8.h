// Test support: UTF-8 for texts the tests and benchmarks make themselves (valid, within the BMP).
#pragma once

#include <string>

namespace nv_test {

// The UTF-8 bytes of one character below U+10000.
std::string utf8_of(char32_t c);
// The code points of valid UTF-8.
std::u32string code_points_of(const std::string &text);

}  // namespace nv_test
