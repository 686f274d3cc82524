#include "sim/Crc16.h"

namespace ostrel::sim {

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
    crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
        const bool carry = (crc & 0x8000) != 0;
        crc = static_cast<std::uint16_t>(crc << 1);
        if (carry) {
            crc ^= 0x1021;
        }
    }
    return crc;
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc = Crc16Update(crc, byte);
    }
    return crc;
}

} // namespace ostrel::sim
