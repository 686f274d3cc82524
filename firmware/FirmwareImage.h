#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

// Size of the line buffer of the record reader; NextRecord's limit must not exceed it.
constexpr uint32_t RECORD_LINE_SIZE = 1000;
// The limit with which BuildImage reads: lines of up to 255 characters, line end included, so
// records of up to 126 bytes (121 data bytes with CR LF).
constexpr uint32_t IMAGE_RECORD_LIMIT = 255;

// The device's program flash as the tool images it, and the boot region left out of the
// verification range.
constexpr uint32_t FLASH_IMAGE_BASE = 0x9D000000;
constexpr uint32_t FLASH_IMAGE_SIZE = 0x500000;
constexpr uint32_t EXCLUDED_ADDRESS_START = 0x9FC00000;

// The line NextRecord is decoding, its line feed replaced by a zero byte.
extern uint8_t g_recordLine[RECORD_LINE_SIZE];
// Byte i holds device address FLASH_IMAGE_BASE + i after the last BuildImage; 0xFF where no
// record put a byte. BuildImage alone writes it: each build clears only what the one before wrote.
extern uint8_t g_flashImage[FLASH_IMAGE_SIZE];

// The firmware text carried in the executable, and a reader that hands it out one record at a
// time as the bytes the line spells. The fields are read directly by the engine's progress
// query and saved and restored around a record that does not fit a frame.
class CFirmwareImage {
public:
    CFirmwareImage() = default;
    ~CFirmwareImage();
    CFirmwareImage(const CFirmwareImage&) = delete;
    CFirmwareImage& operator=(const CFirmwareImage&) = delete;

    // Copies the text of resource TEXT 132 and counts its line feeds. False, with no text held,
    // when the resource is missing or empty or the copy cannot be allocated; the text held
    // before is gone either way.
    bool LoadFirmware();
    // Frees the text; the position and both counters stay. Always true.
    bool ReleaseFirmware();
    // Back to the first line, with m_recordsRead cleared. False when no text is held.
    bool Rewind();
    // Reads the next line, taking at most limit characters (line feed included; held to
    // RECORD_LINE_SIZE), and stores the bytes its hexadecimal pairs spell into dest: at most
    // (limit - 2) / 2 of them. Returns their count, 0 when no record was read. A non-zero result
    // always comes with m_readPos moved on. A line that does not fit the limit ends the text.
    uint16_t NextRecord(uint8_t* dest, uint32_t limit);
    // Lays the Data records out in g_flashImage and gives the verification range and its CRC.
    // The range always lies inside the image; without any Data record in it, the range is empty
    // at FLASH_IMAGE_BASE with a CRC of 0. Reads from the first line and moves m_readPos, and
    // sets m_imageCoversText.
    void BuildImage(uint32_t& start, uint32_t& length, uint16_t& crc);

    // The one heap buffer: freed on release, on reload and with the image.
    std::unique_ptr<uint8_t[]> m_text;
    uint32_t m_textSize = 0;
    uint32_t m_readPos = 0;
    // Read by the window's progress timer while the worker advances them: relaxed atomics,
    // since a value one record behind only delays the progress bar.
    std::atomic<uint32_t> m_lineCount{0};
    std::atomic<uint32_t> m_recordsRead{0};
    // Set by NextRecord when a line did not fit its limit (the rest of the text was given up),
    // cleared by Rewind and BuildImage.
    bool m_lineCut = false;
    // After BuildImage: its reading reached the end of the text, with nothing but blank lines
    // left unread and no line cut. When clear, records that programming may have sent lie
    // outside the verification range.
    bool m_imageCoversText = false;
};
