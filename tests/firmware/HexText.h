#pragma once
// Small Intel HEX texts for the firmware tests, and a fixture that puts one in place of the
// built-in firmware resource.
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hextext {

// One record line, lower case, with its checksum and CR LF.
inline std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                          const char* end = "\r\n") {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()),
                               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                               type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(0x100 - sum));
    static const char digits[] = "0123456789abcdef";
    std::string line = ":";
    for (uint8_t b : bytes) {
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
inline const std::string kEof = ":00000001FF\r\n";

// Bytes 0, 1, 2, ... n-1 (mod 256) plus offset: data whose position shows in the image.
inline std::vector<uint8_t> Ramp(std::size_t n, uint8_t offset = 0) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i + offset);
    return v;
}

} // namespace hextext

// Puts a test's own text in place of the built-in firmware for as long as the test runs.
class FirmwareTextTest : public ::testing::Test {
protected:
    void TearDown() override { ResetResourceTable(); }

    void UseText(const std::string& text) {
        m_text = text;
        m_entry =
            ResourceEntry{RT_TEXT, IDR_FIRMWARE, reinterpret_cast<const uint8_t*>(m_text.data()),
                          static_cast<uint32_t>(m_text.size())};
        SetResourceTable(&m_entry, 1);
    }
    void UseNoResource() {
        m_entry = ResourceEntry{RT_TEXT, IDR_FIRMWARE + 1, nullptr, 0};
        SetResourceTable(&m_entry, 1);
    }

    std::string m_text;
    ResourceEntry m_entry{};
};
