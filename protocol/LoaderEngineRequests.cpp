#include "protocol/LoaderEngine.h"

namespace {
// Characters one read may take from the text, the line feed included.
constexpr uint32_t PROGRAM_RECORD_LIMIT = 995;

void PutLittleEndian(uint8_t* dest, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        dest[i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

// Fills m_payload from position 1 with the records of up to PROGRAM_FRAME_LINES lines, as
// ProgramFrameTakes plans them: a record that would push the payload past MAX_FRAMED_PAYLOAD is
// put back into the image and opens the next frame instead, so frames
// never overflow and no record is skipped. The payload is at
// most MAX_FRAMED_PAYLOAD before each read and a read stores at most 496 bytes, so the read
// itself stays inside m_payload.
bool CLoaderEngine::StageProgramPayload(uint32_t& payloadLength) {
    if (m_rewindOnProgram && !m_image.Rewind())
        return false;
    const uint16_t first = m_image.NextRecord(m_payload + 1, PROGRAM_RECORD_LIMIT);
    if (first == 0)
        return false;
    payloadLength = 1u + first;

    for (uint32_t lines = 1; lines < PROGRAM_FRAME_LINES; ++lines) {
        const uint16_t got = m_image.NextRecord(m_payload + payloadLength, PROGRAM_RECORD_LIMIT);
        if (!ProgramFrameTakes(payloadLength, lines, got)) {
            m_image.PutBackRecord();
            break;
        }
        payloadLength += got;
    }
    return true;
}

// The range and CRC were built when the text was loaded: staging the request costs a copy, so
// the request follows the last program answer at once.
void CLoaderEngine::StageVerifyPayload() {
    const ImageRange& range = m_image.m_range;
    PutLittleEndian(m_payload + 1, range.start, 4);
    PutLittleEndian(m_payload + 5, range.length, 4);
    PutLittleEndian(m_payload + 9, range.crc, 2);
}

void CLoaderEngine::GetProgress(int32_t& position, int32_t& range) const {
    switch (m_command.load(std::memory_order_relaxed)) {
    case CMD_PROGRAM:
        position = static_cast<int32_t>(m_image.m_recordsRead.load(std::memory_order_relaxed));
        range = static_cast<int32_t>(m_image.m_lineCount.load(std::memory_order_relaxed));
        break;
    case CMD_BOOTLOADER_VER:
    case CMD_ERASE:
    case CMD_VERIFY:
    case CMD_RUN_APPLICATION: {
        const int32_t maxTries = m_maxTries.load(std::memory_order_relaxed);
        const int32_t triesLeft = m_triesLeft.load(std::memory_order_relaxed);
        // Read without the lock: a restaging in between may pair new tries with an old total.
        position = triesLeft > maxTries ? 0 : maxTries - triesLeft;
        range = maxTries;
        break;
    }
    default:
        break;
    }
}

uint16_t CLoaderEngine::ImageCrc() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_image.m_range.crc;
}

bool CLoaderEngine::VerifyMatches(const uint8_t* responseData) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const ImageRange& range = m_image.m_range;
    const auto deviceCrc = static_cast<uint16_t>(responseData[0] | responseData[1] << 8);
    return range.length != 0 && m_image.m_imageCoversText && deviceCrc == range.crc;
}
