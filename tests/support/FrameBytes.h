#pragma once
// Frames built on the test side, apart from the engine's encoder, so that they can check it.
#include "wire/FrameCrc16.h"

#include <cstdint>
#include <vector>

// A complete frame as the device would send it: the payload and its CRC (low byte first), every
// 0x01, 0x04 and 0x10 among them escaped with 0x10, between SOH and EOT.
inline std::vector<uint8_t> DeviceFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> body = payload;
    const uint16_t crc = FrameCrc16(payload.data(), static_cast<uint32_t>(payload.size()));
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    std::vector<uint8_t> frame{0x01};
    for (uint8_t b : body) {
        if (b == 0x01 || b == 0x04 || b == 0x10)
            frame.push_back(0x10);
        frame.push_back(b);
    }
    frame.push_back(0x04);
    return frame;
}
