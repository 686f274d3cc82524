#include "firmware/FirmwareImage.h"

#include "firmware/HexDigits.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cstring>
#include <new>

CFirmwareImage::~CFirmwareImage() = default;

bool CFirmwareImage::LoadFirmware() {
    const ResourceView resource = m_source ? *m_source : FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
    m_readPos = 0;
    m_canPutBack = false;
    m_range = ImageRange{};
    m_imageCoversText = false;
    m_textSize = resource.data != nullptr ? resource.size : 0;
    // The previous text goes first, so that a failed reload never leaves it behind.
    m_text.reset();
    // An empty resource gets no buffer at all: an image that holds nothing to read also answers
    // Rewind with false, as it does before the first load.
    if (m_textSize != 0) {
        m_text.reset(new (std::nothrow) uint8_t[m_textSize]);
        if (m_text != nullptr)
            std::memcpy(m_text.get(), resource.data, m_textSize);
    }
    if (m_text == nullptr) {
        m_textSize = 0;
        return false;
    }
    m_lineCount.store(
        static_cast<uint32_t>(std::count(m_text.get(), m_text.get() + m_textSize, uint8_t{'\n'})),
        std::memory_order_relaxed);
    // Built here, where the user has just asked for the load, rather than while a device waits
    // for its verify request; the build reads the text, so the reader is put back after it.
    const uint32_t recordsRead = m_recordsRead.load(std::memory_order_relaxed);
    BuildImage(m_range.start, m_range.length, m_range.crc);
    m_readPos = 0;
    m_lineCut = false;
    m_recordsRead.store(recordsRead, std::memory_order_relaxed);
    return true;
}

bool CFirmwareImage::ReleaseFirmware() {
    if (m_text != nullptr) {
        m_textSize = 0;
        m_text.reset();
    }
    m_canPutBack = false;
    m_range = ImageRange{};
    m_imageCoversText = false;
    return true;
}

bool CFirmwareImage::Rewind() {
    if (m_text == nullptr)
        return false;
    m_readPos = 0;
    m_lineCut = false;
    m_canPutBack = false;
    m_recordsRead.store(0, std::memory_order_relaxed);
    return true;
}

uint16_t CFirmwareImage::NextRecord(uint8_t* dest, uint32_t limit) {
    m_lastReadStart = m_readPos;
    m_lastReadCounted = false;
    m_canPutBack = true;
    if (m_text == nullptr || m_readPos >= m_textSize)
        return 0;
    m_recordLine[0] = 0;
    if (limit == 0)
        return 0;
    // A larger limit would let the copy run past the line buffer; no caller asks for one.
    limit = std::min(limit, RECORD_LINE_SIZE);

    const uint8_t* line = m_text.get() + m_readPos;
    const uint32_t available = m_textSize - m_readPos;
    const uint32_t span = std::min(limit, available);
    const auto* lf = static_cast<const uint8_t*>(std::memchr(line, '\n', span));
    uint32_t length; // characters before the line end
    if (lf != nullptr) {
        length = static_cast<uint32_t>(lf - line);
        m_readPos += length + 1;
    } else if (available < limit) {
        // A last line without a line feed: the end of the text ends it. It fits the limit as it
        // would with a line feed added, and consuming it keeps the callers' loops moving on.
        length = available;
        m_readPos = m_textSize;
    } else {
        // limit characters without a line feed: no line of this text can be read any further
        // without losing its end, so the rest of the text is treated as gone. Jumping to the end
        // (rather than returning 0 in place) keeps both callers, which read until a 0, finite.
        m_readPos = m_textSize;
        m_lineCut = true;
        return 0;
    }
    // length < limit <= RECORD_LINE_SIZE, so the terminator always lies inside the buffer.
    std::memcpy(m_recordLine, line, length);
    m_recordLine[length] = 0;

    if (m_recordLine[0] != ':')
        return 0;
    uint16_t stored = 0;
    // Pairs start at odd positions. A pair whose first character is not the terminator ends at
    // most on it, so the scan never reads past the line just copied.
    for (uint32_t i = 1; m_recordLine[i] != 0 && m_recordLine[i + 1] != 0; i += 2) {
        const int hi = HexDigitValue(m_recordLine[i]);
        const int lo = HexDigitValue(m_recordLine[i + 1]);
        // A pair that is not two hexadecimal digits ends the record as the terminator does: the
        // bytes before it are the record, and nothing is guessed for the rest.
        if (hi < 0 || lo < 0)
            break;
        dest[stored++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    m_recordsRead.fetch_add(1, std::memory_order_relaxed);
    m_lastReadCounted = true;
    return stored;
}

void CFirmwareImage::PutBackRecord() {
    if (!m_canPutBack)
        return;
    m_canPutBack = false;
    m_readPos = m_lastReadStart;
    if (m_lastReadCounted)
        m_recordsRead.fetch_sub(1, std::memory_order_relaxed);
}
