#pragma once
#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, not reflected, no final XOR). It protects
// every frame and is also the checksum of the programmed flash range, which the device and the
// tool compute independently. A length of 0 gives 0.
uint16_t FrameCrc16(const uint8_t* data, uint32_t length);
