#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Resources.h"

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

// The verification range and its CRC as BuildImage gives them. With no Data record in the image
// the range is empty at FLASH_IMAGE_BASE with a CRC of 0.
struct ImageRange {
    uint32_t start = FLASH_IMAGE_BASE;
    uint32_t length = 0;
    uint16_t crc = 0;
};

// The firmware text carried in the executable, and a reader that hands it out one record at a
// time as the bytes the line spells. The fields are read directly by the engine's progress
// query; a record that does not fit a frame is put back with PutBackRecord.
class CFirmwareImage {
public:
    CFirmwareImage() = default;
    ~CFirmwareImage();
    CFirmwareImage(const CFirmwareImage&) = delete;
    CFirmwareImage& operator=(const CFirmwareImage&) = delete;

    // Where LoadFirmware takes its text from: the bytes given (they must outlive every load; no
    // bytes load as a missing text), or without any the program's built-in resource TEXT 132,
    // which is the default.
    void SetFirmwareSource(std::optional<ResourceView> text) { m_source = text; }
    // Copies the text of the source and counts its line feeds, then builds the verification
    // range and CRC once (m_range), so that a verification never has to lay the image out
    // while the device waits. The reader is left at the first line with the records read as
    // they were. False, with no text held and an empty range, when the text is missing or
    // empty or the copy cannot be allocated; the text held before is gone either way.
    bool LoadFirmware();
    // Frees the text and empties m_range; the position and both counters stay. Always true.
    bool ReleaseFirmware();
    // Back to the first line, with m_recordsRead cleared. False when no text is held.
    bool Rewind();
    // Reads the next line, taking at most limit characters (line feed included; held to
    // RECORD_LINE_SIZE), and stores the bytes its hexadecimal pairs spell into dest: at most
    // (limit - 2) / 2 of them. Returns their count, 0 when no record was read. A non-zero result
    // always comes with m_readPos moved on. A line that does not fit the limit ends the text.
    uint16_t NextRecord(uint8_t* dest, uint32_t limit);
    // Undoes the last NextRecord: the reader goes back to the line it read, and a record it
    // counted is no longer counted, so the next NextRecord reads that line again. Once per read;
    // nothing happens after a load, a Rewind or a BuildImage.
    void PutBackRecord();
    // Lays the Data records out as the device's flash holds them (0xFF where no record put a
    // byte) and gives the verification range and its CRC. The range always lies inside the
    // image; without any Data record in it, the range is empty at FLASH_IMAGE_BASE with a CRC
    // of 0. Reads from the first line and moves m_readPos, and sets m_imageCoversText.
    void BuildImage(uint32_t& start, uint32_t& length, uint16_t& crc);
    // The same, also handing out the range's bytes.
    void BuildImage(ImageRange& range, std::vector<uint8_t>& bytes);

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
    // left unread and no line cut, and every Data record it read below the excluded region lies
    // in the range. When clear, records that programming may have sent lie outside the
    // verification range.
    bool m_imageCoversText = false;
    // The range and CRC of the text held, as LoadFirmware built them.
    ImageRange m_range;
    // The line NextRecord is decoding, its line feed replaced by a zero byte.
    uint8_t m_recordLine[RECORD_LINE_SIZE] = {};

private:
    // Walks the records from the first line as BuildImage lays them out, calling place(offset,
    // bytes, count) for every Data record that lands in the image; sets m_imageCoversText.
    template <typename Place> void ReadDataRecords(Place&& place);

    std::optional<ResourceView> m_source;
    // Where the last NextRecord started and whether it counted a record, for PutBackRecord.
    uint32_t m_lastReadStart = 0;
    bool m_lastReadCounted = false;
    bool m_canPutBack = false;
};
