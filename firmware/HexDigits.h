#pragma once
#include <array>
#include <cstdint>

// The value of each character as a hexadecimal digit of either case, -1 for any other: one
// look-up per digit, since every record the tool reads goes through here.
inline constexpr std::array<int8_t, 256> HEX_DIGIT_VALUES = [] {
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                           : int8_t{-1};
    return values;
}();

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int HexDigitValue(char c) {
    return HEX_DIGIT_VALUES[static_cast<unsigned char>(c)];
}
