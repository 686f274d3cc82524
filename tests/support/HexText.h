#pragma once
// Intel HEX record lines with their checksums, written the way the firmware reader and checker
// read them: for the tests and the fuzz targets that build texts of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hextext {

// The bytes of one record: byte count, address, type, data, and the checksum that brings their
// sum to zero.
inline std::vector<uint8_t> RecordBytes(uint8_t type, uint16_t address,
                                        const std::vector<uint8_t>& data) {
    // Sized once: GCC 12 warns of an overrun that cannot happen when a four-byte vector grows
    // by an insert.
    std::vector<uint8_t> bytes(4 + data.size());
    bytes[0] = static_cast<uint8_t>(data.size());
    bytes[1] = static_cast<uint8_t>(address >> 8);
    bytes[2] = static_cast<uint8_t>(address);
    bytes[3] = type;
    std::copy(data.begin(), data.end(), bytes.begin() + 4);
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(0x100 - sum));
    return bytes;
}

// The letter case of a record line's digits. The firmware text the tool carries is written in
// lower case; a file from elsewhere may use either.
enum class Digits { lower, upper };

// One record line: its bytes in hexadecimal after the colon, then `end`.
inline std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                          const char* end = "\r\n", Digits letters = Digits::lower) {
    const char* digits = letters == Digits::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string line = ":";
    for (uint8_t b : RecordBytes(type, address, data)) {
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line + end;
}

inline std::string Data(uint16_t address, const std::vector<uint8_t>& data) {
    return Record(0x00, address, data);
}
inline std::string Ela(uint16_t value) {
    return Record(0x04, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
inline std::string Esa(uint16_t value) {
    return Record(0x02, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
inline const std::string EOF_RECORD = ":00000001FF\r\n";

// Bytes 0, 1, 2, ... n-1 (mod 256) plus offset: data whose position shows in the image.
inline std::vector<uint8_t> Ramp(std::size_t n, uint8_t offset = 0) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i + offset);
    return v;
}

} // namespace hextext
