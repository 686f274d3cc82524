#include "firmware/FirmwareImage.h"

#include "wire/FrameCrc16.h"

#include <algorithm>
#include <cstring>

// Made once with the program: at 5 MiB it is far too large for a stack and too costly to
// allocate on every verification.
uint8_t g_flashImage[FLASH_IMAGE_SIZE];

namespace {

// The part of g_flashImage that may hold bytes other than 0xFF: all of it at first (it starts
// zeroed), afterwards what the last build's records wrote. Only that part is cleared again, so a
// build costs the records it lays out rather than a 5 MiB fill.
uint32_t g_writtenFrom = 0;
uint32_t g_writtenTo = FLASH_IMAGE_SIZE;

constexpr uint32_t FLASH_IMAGE_END = FLASH_IMAGE_BASE + FLASH_IMAGE_SIZE;
constexpr uint32_t RECORD_HEADER = 4; // byte count, address high and low, type

constexpr uint8_t TYPE_DATA = 0x00;
constexpr uint8_t TYPE_SEGMENT_ADDRESS = 0x02;
constexpr uint8_t TYPE_LINEAR_ADDRESS = 0x04;

} // namespace

void CFirmwareImage::BuildImage(uint32_t& start, uint32_t& length, uint16_t& crc) {
    if (g_writtenFrom < g_writtenTo)
        std::memset(g_flashImage + g_writtenFrom, 0xFF, g_writtenTo - g_writtenFrom);
    g_writtenFrom = FLASH_IMAGE_SIZE;
    g_writtenTo = 0;
    m_readPos = 0;
    m_lineCut = false;
    uint32_t lowest = 0xFFFFFFFF;
    uint32_t highestEnd = 0;
    uint32_t segmentBase = 0;
    uint32_t linearBase = 0;
    bool taken = false;

    uint8_t record[256];
    for (;;) {
        const uint16_t n = NextRecord(record, IMAGE_RECORD_LIMIT);
        if (n == 0)
            break;
        // Fewer bytes than a record header carry no type to act on: such a line is passed over
        // and reading goes on, as for any record that changes nothing.
        if (n < RECORD_HEADER)
            continue;
        const uint8_t count = record[0];
        const uint8_t type = record[3];
        if (type == TYPE_DATA) {
            // The byte count is not compared with the line, but the bytes it names must all have
            // been read: a record whose line holds fewer is left out rather than filled with
            // whatever the buffer held before. A missing checksum byte alone does not matter,
            // since the checksum is never tested.
            if (RECORD_HEADER + count > n)
                continue;
            const uint32_t address =
                ((record[1] << 8 | record[2]) + segmentBase + linearBase) | 0x80000000u;
            if (address >= EXCLUDED_ADDRESS_START)
                continue;
            // Below the excluded region but not wholly inside the image (before the first
            // address record, under a segment base, or past the end of program flash): the
            // record has no place in the image and is left out like the excluded ones, so the
            // range never leaves the image. address < EXCLUDED_ADDRESS_START, so address + count
            // cannot wrap.
            if (address < FLASH_IMAGE_BASE || address >= FLASH_IMAGE_END ||
                address + count > FLASH_IMAGE_END)
                continue;
            taken = true;
            if (address + count > highestEnd)
                highestEnd = address + count;
            if (address < lowest)
                lowest = address;
            const uint32_t offset = address - FLASH_IMAGE_BASE;
            std::memcpy(g_flashImage + offset, record + RECORD_HEADER, count);
            g_writtenFrom = std::min(g_writtenFrom, offset);
            g_writtenTo = std::max(g_writtenTo, offset + count);
        } else if (type == TYPE_SEGMENT_ADDRESS || type == TYPE_LINEAR_ADDRESS) {
            // An address record whose two value bytes are not on its line sets nothing.
            if (n < RECORD_HEADER + 2)
                continue;
            const uint32_t value = record[4] << 8 | record[5];
            segmentBase = type == TYPE_SEGMENT_ADDRESS ? value * 16 : 0;
            linearBase = type == TYPE_LINEAR_ADDRESS ? value * 65536 : 0;
        } else {
            segmentBase = 0;
            linearBase = 0;
        }
    }

    // The reading ends at the first line that is no record. Only blank lines may follow it:
    // anything else would be records that programming can have sent and the range would miss.
    bool restBlank = true;
    for (uint32_t i = m_readPos; i < m_textSize && restBlank; ++i)
        restBlank = m_text[i] == '\r' || m_text[i] == '\n' || m_text[i] == ' ' || m_text[i] == '\t';
    m_imageCoversText = m_text != nullptr && !m_lineCut && restBlank;

    if (!taken) {
        // No Data record in the image: an empty range at the image's start, whose CRC is 0.
        start = FLASH_IMAGE_BASE;
        length = 0;
        crc = 0;
        return;
    }
    start = lowest & ~3u;
    uint32_t end = highestEnd + (highestEnd & 3);
    // The lengthened end of a record in the last three bytes of the image would pass the image's
    // end; the range stops there instead, so the CRC never reads beyond the image.
    if (end > FLASH_IMAGE_END)
        end = FLASH_IMAGE_END;
    length = end - start;
    crc = FrameCrc16(g_flashImage + (start - FLASH_IMAGE_BASE), length);
}
