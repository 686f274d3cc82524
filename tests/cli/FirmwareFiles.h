#pragma once
// Firmware files for the command line's tests: bytes at addresses, laid out as Intel HEX the way
// a toolchain writes it, and the problems the check gives for bytes outside the flash.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/HexText.h"

namespace ostrel::clitest {

// Bytes from a physical address (bit 31 clear, as a toolchain's hex file carries it).
struct BytesAt {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// Data records of up to 16 bytes ending on 16-byte boundaries, an Extended Linear Address record
// wherever the upper half of the address changes, upper-case digits, CR LF.
inline std::string ToolchainHex(const std::vector<BytesAt>& runs) {
    std::string text;
    bool haveUpper = false;
    uint32_t upper = 0;
    for (const BytesAt& run : runs) {
        for (std::size_t at = 0; at < run.bytes.size();) {
            const uint32_t address = run.address + static_cast<uint32_t>(at);
            if (!haveUpper || address >> 16 != upper) {
                upper = address >> 16;
                haveUpper = true;
                text += hextext::Record(
                    0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)},
                    "\r\n", hextext::Digits::upper);
            }
            const std::size_t n = std::min<std::size_t>(16 - (address & 15), run.bytes.size() - at);
            text += hextext::Record(0x00, static_cast<uint16_t>(address),
                                    {run.bytes.begin() + at, run.bytes.begin() + at + n}, "\r\n",
                                    hextext::Digits::upper);
            at += n;
        }
    }
    return text + hextext::EOF_RECORD;
}

inline const std::string STRADDLING_PROBLEM =
    "Data record at 0x9D500000 (16 bytes) lies outside the program flash 0x9D000000..0x9D4FFFFF "
    "and the boot region from 0x9FC00000";
inline const std::string FAR_PROBLEM =
    "4 Data records from 0x9E000000 to 0x9E00003F (64 bytes) lie outside the program flash "
    "0x9D000000..0x9D4FFFFF and the boot region from 0x9FC00000";

} // namespace ostrel::clitest
