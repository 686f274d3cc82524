#include "sim/Crc16.h"

#include <array>

namespace ostrel::sim {

namespace {

// The remainder of each byte value, worked out bit by bit when the simulator is compiled. The
// device answers a verify of the whole range in a tenth of the time a bit loop per byte takes,
// so its own arithmetic does not count against the host's time in the benchmarks.
constexpr std::array<std::uint16_t, 256> BYTE_REMAINDERS = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) {
                crc ^= 0x1021;
            }
        }
        table[value] = crc;
    }
    return table;
}();

} // namespace

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ BYTE_REMAINDERS[(crc >> 8) ^ byte]);
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc = Crc16Update(crc, byte);
    }
    return crc;
}

} // namespace ostrel::sim
