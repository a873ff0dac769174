// Test support: code points of texts the tests and benchmarks make themselves.
#include "nv_utf8.h"

namespace nv_test {

std::u32string code_points_of(const std::string &text)
{
    std::u32string out;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) == 0x80 && !out.empty())
            out.back() = out.back() << 6 | (byte & 0x3F);
        else
            out.push_back(byte >= 0xF0 ? byte & 0x07 : byte >= 0xE0 ? byte & 0x0F : byte >= 0xC0 ? byte & 0x1F : byte);
    }
    return out;
}

}  // namespace nv_test
