#include "sim/FlashModel.h"

#include "sim/Crc16.h"

#include <algorithm>

namespace ostrel::sim {

FlashModel::FlashModel() : program_(program_size, 0xFF), boot_(boot_size, 0xFF) {}

void FlashModel::erase_program_flash() {
    std::fill(program_.begin(), program_.end(), std::uint8_t{0xFF});
}

std::uint8_t* FlashModel::cell(std::uint32_t address) {
    if (address - program_base < program_size) {
        return &program_[address - program_base];
    }
    if (address - boot_base < boot_size) {
        return &boot_[address - boot_base];
    }
    return nullptr;
}

bool FlashModel::contains(std::uint32_t address) const {
    return address - program_base < program_size || address - boot_base < boot_size;
}

std::uint8_t FlashModel::read(std::uint32_t address) const {
    if (address - program_base < program_size) {
        return program_[address - program_base];
    }
    if (address - boot_base < boot_size) {
        return boot_[address - boot_base];
    }
    return 0xFF;
}

FlashModel::WriteResult FlashModel::program(std::uint32_t address, std::uint8_t value) {
    if (address - boot_base < boot_size) {
        boot_[address - boot_base] = value;
        return WriteResult::ok;
    }
    std::uint8_t* byte = cell(address);
    if (byte == nullptr) {
        return WriteResult::outside;
    }
    *byte &= value;
    return *byte == value ? WriteResult::ok : WriteResult::not_erased;
}

bool FlashModel::corrupt(std::uint32_t address) {
    std::uint8_t* byte = cell(address);
    if (byte == nullptr) {
        return false;
    }
    *byte = static_cast<std::uint8_t>(~*byte);
    return true;
}

std::uint16_t FlashModel::crc(std::uint32_t start, std::uint32_t length) const {
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        crc = crc16_update(crc, read(start + i));
    }
    return crc;
}

} // namespace ostrel::sim
