#include "firmware/FirmwareImage.h"

#include "wire/FrameCrc16.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t FLASH_IMAGE_END = FLASH_IMAGE_BASE + FLASH_IMAGE_SIZE;
constexpr uint32_t RECORD_HEADER = 4; // byte count, address high and low, type

constexpr uint8_t TYPE_DATA = 0x00;
constexpr uint8_t TYPE_SEGMENT_ADDRESS = 0x02;
constexpr uint8_t TYPE_LINEAR_ADDRESS = 0x04;

} // namespace

template <typename Place> void CFirmwareImage::ReadDataRecords(Place&& place) {
    m_readPos = 0;
    m_lineCut = false;
    m_canPutBack = false;
    uint32_t segmentBase = 0;
    uint32_t linearBase = 0;
    // A record that programming sends but the image cannot hold: the device gets bytes that
    // the range does not check, so no verification of this text can succeed.
    bool passedOver = false;

    uint8_t record[256];
    for (;;) {
        const uint16_t n = NextRecord(record, IMAGE_RECORD_LIMIT);
        if (n == 0)
            break;
        // Fewer bytes than a record header carry no type to act on: such a line is passed over
        // and reading goes on, as for any record that changes nothing.
        if (n < RECORD_HEADER) {
            passedOver = true;
            continue;
        }
        const uint8_t count = record[0];
        const uint8_t type = record[3];
        if (type == TYPE_DATA) {
            // The byte count is not compared with the line, but the bytes it names must all have
            // been read: a record whose line holds fewer is left out rather than filled with
            // whatever the buffer held before. A missing checksum byte alone does not matter,
            // since the checksum is never tested.
            if (RECORD_HEADER + count > n) {
                passedOver = true;
                continue;
            }
            const uint32_t address =
                ((record[1] << 8 | record[2]) + segmentBase + linearBase) | 0x80000000u;
            // The boot region is left out of the range on purpose: the device does not count it.
            if (address >= EXCLUDED_ADDRESS_START)
                continue;
            // Below the excluded region but not wholly inside the image (before the first
            // address record, under a segment base, or past the end of program flash): the
            // record has no place in the image, so the range never leaves the image.
            // address < EXCLUDED_ADDRESS_START, so address + count cannot wrap.
            if (address < FLASH_IMAGE_BASE || address >= FLASH_IMAGE_END ||
                address + count > FLASH_IMAGE_END) {
                passedOver = true;
                continue;
            }
            place(address - FLASH_IMAGE_BASE, record + RECORD_HEADER, count);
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
    m_imageCoversText = m_text != nullptr && !m_lineCut && restBlank && !passedOver;
}

// Two readings of the text: the first finds the range, the second lays the records out in a
// buffer of just that range. The image of the whole program flash (5 MiB) is never made, so an
// engine holds no image between builds and many engines can run side by side.
void CFirmwareImage::BuildImage(ImageRange& range, std::vector<uint8_t>& bytes) {
    uint32_t lowest = 0xFFFFFFFF;
    uint32_t highestEnd = 0;
    ReadDataRecords([&](uint32_t offset, const uint8_t*, uint32_t count) {
        lowest = std::min(lowest, offset);
        highestEnd = std::max(highestEnd, offset + count);
    });
    bytes.clear();
    range = ImageRange{};
    if (lowest > highestEnd)
        return; // no Data record in the image
    const uint32_t start = lowest & ~3u;
    // The lengthened end of a record in the last three bytes of the image would pass the image's
    // end; the range stops there instead.
    const uint32_t end = std::min(highestEnd + (highestEnd & 3), FLASH_IMAGE_SIZE);
    try {
        bytes.assign(end - start, 0xFF);
    } catch (const std::bad_alloc&) {
        // Without room for the range nothing can be checked: an empty range, which no
        // verification accepts.
        m_imageCoversText = false;
        return;
    }
    // The second reading counts no records of its own.
    const uint32_t recordsRead = m_recordsRead.load(std::memory_order_relaxed);
    ReadDataRecords([&](uint32_t offset, const uint8_t* data, uint32_t count) {
        std::memcpy(bytes.data() + (offset - start), data, count);
    });
    m_recordsRead.store(recordsRead, std::memory_order_relaxed);
    range.start = FLASH_IMAGE_BASE + start;
    range.length = end - start;
    range.crc = FrameCrc16(bytes.data(), range.length);
}

void CFirmwareImage::BuildImage(uint32_t& start, uint32_t& length, uint16_t& crc) {
    ImageRange range;
    std::vector<uint8_t> bytes;
    BuildImage(range, bytes);
    start = range.start;
    length = range.length;
    crc = range.crc;
}
