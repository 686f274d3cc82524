#pragma once

#include <cstdint>
#include <span>

namespace ostrel::sim {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, not reflected, no final XOR.
// Computed bit by bit on purpose: the tool uses a nibble table, and the two must agree.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

} // namespace ostrel::sim
