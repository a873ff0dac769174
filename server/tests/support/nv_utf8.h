// Test support: code points of texts the tests and benchmarks make themselves (valid UTF-8); their
// UTF-8 comes from zu_utf8_of.
#pragma once

#include <string>

namespace nv_test {

// The code points of valid UTF-8.
std::u32string code_points_of(const std::string &text);

}  // namespace nv_test
