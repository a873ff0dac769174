// Byte strings written as hexadecimal text ("cc 96"), for tables of wire bytes in the codec tests.
#pragma once

#include <string>

// "94 05 0b" -> the three bytes; spaces are ignored.
inline std::string hex_bytes(const std::string &hex)
{
    std::string out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t k = 0; k + 1 < digits.size(); k += 2) {
        out += static_cast<char>(std::stoi(digits.substr(k, 2), nullptr, 16));
    }
    return out;
}

// The bytes as lowercase hexadecimal digits without spaces.
inline std::string to_hex(const std::string &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xf];
    }
    return out;
}
