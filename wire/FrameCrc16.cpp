#include "wire/FrameCrc16.h"

namespace {
// Entry i is the carry-less product of i and 0x1021: four bits at a time with 32 bytes of
// constants, small enough to stay in cache while the whole flash range is summed.
constexpr uint16_t NIBBLE_TABLE[16] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
};
} // namespace

uint16_t FrameCrc16(const uint8_t* data, uint32_t length) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        crc = static_cast<uint16_t>((crc << 4) ^ NIBBLE_TABLE[(crc >> 12) ^ (b >> 4)]);
        crc = static_cast<uint16_t>((crc << 4) ^ NIBBLE_TABLE[(crc >> 12) ^ (b & 0x0F)]);
    }
    return crc;
}
