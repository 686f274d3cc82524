#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::sim {

// The device's flash as the bootloader sees it, by device address (bit 31 set).
// Program flash behaves like NOR flash: programming can only clear bits, so writing over
// data that was not erased leaves the AND of old and new and is reported as such.
// The boot-flash model takes writes as they come: nothing on the wire can erase it, and a
// second update of the same boot data must not read as a fault.
class FlashModel {
public:
    static constexpr std::uint32_t PROGRAM_BASE = 0x9D000000;
    static constexpr std::uint32_t PROGRAM_SIZE = 0x00500000; // 5 MiB
    static constexpr std::uint32_t BOOT_BASE = 0x9FC00000;
    static constexpr std::uint32_t BOOT_SIZE = 0x00003000; // 12 KiB

    enum class WriteResult { ok, outside, not_erased };

    FlashModel();

    void EraseProgramFlash();
    WriteResult Program(std::uint32_t address, std::uint8_t value);

    // Bytes outside both regions read as 0xFF, as erased flash does.
    std::uint8_t Read(std::uint32_t address) const;
    bool Contains(std::uint32_t address) const;

    // Inverts every bit of one byte; false when the address is outside the model.
    bool Corrupt(std::uint32_t address);

    // CRC-16/XMODEM over [start, start + length), the address wrapping at 2^32.
    std::uint16_t Crc(std::uint32_t start, std::uint32_t length) const;

private:
    std::uint8_t* Cell(std::uint32_t address);

    std::vector<std::uint8_t> m_program;
    std::vector<std::uint8_t> m_boot;
};

} // namespace ostrel::sim
