/*
 * Models two flash regions as byte vectors that start out erased, at 0xFF. Reads, writes and
 * corruption turn a device address into a vector index, and Crc goes through Read, so it sees
 * earlier writes and corruption alike.
 */
#include "sim/FlashModel.h"

#include "sim/Crc16.h"

#include <algorithm>

namespace ostrel::sim {

FlashModel::FlashModel() : m_program(PROGRAM_SIZE, 0xFF), m_boot(BOOT_SIZE, 0xFF) {}

void FlashModel::EraseProgramFlash() {
    std::fill(m_program.begin(), m_program.end(), std::uint8_t{0xFF});
}

std::uint8_t* FlashModel::Cell(std::uint32_t address) {
    // The unsigned subtraction checks both bounds at once: an address below the base wraps to a
    // huge value, as 0x9CFFFFFF does to 0xFFFFFFFF.
    if (address - PROGRAM_BASE < PROGRAM_SIZE) {
        return &m_program[address - PROGRAM_BASE];
    }
    if (address - BOOT_BASE < BOOT_SIZE) {
        return &m_boot[address - BOOT_BASE];
    }
    return nullptr;
}

bool FlashModel::Contains(std::uint32_t address) const {
    return address - PROGRAM_BASE < PROGRAM_SIZE || address - BOOT_BASE < BOOT_SIZE;
}

std::uint8_t FlashModel::Read(std::uint32_t address) const {
    if (address - PROGRAM_BASE < PROGRAM_SIZE) {
        return m_program[address - PROGRAM_BASE];
    }
    if (address - BOOT_BASE < BOOT_SIZE) {
        return m_boot[address - BOOT_BASE];
    }
    return 0xFF;
}

FlashModel::WriteResult FlashModel::Program(std::uint32_t address, std::uint8_t value) {
    // Boot flash is handled first so that its bytes are replaced and never reach the AND below.
    if (address - BOOT_BASE < BOOT_SIZE) {
        m_boot[address - BOOT_BASE] = value;
        return WriteResult::ok;
    }
    std::uint8_t* byte = Cell(address);
    if (byte == nullptr) {
        return WriteResult::outside;
    }
    *byte &= value;
    // Writing 0xF1 over 0x0F leaves 0x01, hence not_erased; rewriting an identical value is ok.
    return *byte == value ? WriteResult::ok : WriteResult::not_erased;
}

bool FlashModel::Corrupt(std::uint32_t address) {
    std::uint8_t* byte = Cell(address);
    if (byte == nullptr) {
        return false;
    }
    *byte = static_cast<std::uint8_t>(~*byte);
    return true;
}

std::uint16_t FlashModel::Crc(std::uint32_t start, std::uint32_t length) const {
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        crc = Crc16Update(crc, Read(start + i));
    }
    return crc;
}

} // namespace ostrel::sim
