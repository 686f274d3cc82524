#pragma once
#include <cstdint>

// The numbers of the bootloader protocol that the tool's engine and the firmware checker both
// rely on: command codes, frame bytes and sizes, and how program frames are filled.

// Requests of the bootloader protocol.
constexpr uint8_t CMD_BOOTLOADER_VER = 1;
constexpr uint8_t CMD_ERASE = 2;
constexpr uint8_t CMD_PROGRAM = 3;
constexpr uint8_t CMD_VERIFY = 4;
constexpr uint8_t CMD_RUN_APPLICATION = 5;

// Frame bytes: a frame is SOH, the payload and its CRC-16 (low byte first) with every SOH, EOT
// and DLE among them preceded by DLE, then EOT.
constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t DLE = 0x10;

constexpr uint32_t TX_FRAME_SIZE = 1000;
constexpr uint32_t RX_FRAME_SIZE = 256;
constexpr uint32_t PAYLOAD_SIZE = 1000;
// The largest payload whose frame fits TX_FRAME_SIZE whatever it contains (every body byte
// escaped: 2n + 6 bytes).
constexpr uint32_t MAX_FRAMED_PAYLOAD = (TX_FRAME_SIZE - 6) / 2;
// Decoded bytes of the longest acceptable frame: code, 249 data bytes, two CRC bytes.
constexpr uint16_t RX_MAX_DECODED = 252;

// A program frame's payload is the command byte and the bytes of up to this many consecutive
// lines of the firmware text, each line's record whole.
constexpr uint32_t PROGRAM_FRAME_LINES = 11;

// The one plan of program frames: whether the next line, whose record is recordBytes long,
// joins a frame that already holds `lines` lines in payloadLength bytes (command included), or
// opens the next frame instead. The first line of a frame always joins it; a later one joins
// while the frame has room for another line and the payload stays within MAX_FRAMED_PAYLOAD,
// so no frame overflows and no record is cut or skipped. The engine stages its frames by it
// and the firmware checker counts them by it, so the two always agree.
constexpr bool ProgramFrameTakes(uint32_t payloadLength, uint32_t lines, uint32_t recordBytes) {
    return lines == 0 ||
           (lines < PROGRAM_FRAME_LINES && payloadLength + recordBytes <= MAX_FRAMED_PAYLOAD);
}
