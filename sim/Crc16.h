#pragma once

#include <cstdint>
#include <span>

namespace ostrel::sim {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, not reflected, no final XOR.
// A byte table derived bit by bit, on purpose not the tool's nibble table: the two must agree.
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);
std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

} // namespace ostrel::sim
