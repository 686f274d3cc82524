#include "protocol/LoaderEngine.h"
#include "wire/FrameCrc16.h"

namespace {
bool NeedsEscape(uint8_t b) {
    return b == SOH || b == EOT || b == DLE;
}
} // namespace

// Callers keep payloadLength at or below MAX_FRAMED_PAYLOAD, so the frame fits m_txFrame even
// with every byte escaped and the CRC bytes fit m_payload.
void CLoaderEngine::EncodeFrame(uint32_t payloadLength) {
    const uint16_t crc = FrameCrc16(m_payload, payloadLength);
    m_payload[payloadLength] = static_cast<uint8_t>(crc & 0xFF);
    m_payload[payloadLength + 1] = static_cast<uint8_t>(crc >> 8);

    m_txFrame[m_txLength++] = SOH;
    for (uint32_t i = 0; i < payloadLength + 2; ++i) {
        if (NeedsEscape(m_payload[i]))
            m_txFrame[m_txLength++] = DLE;
        m_txFrame[m_txLength++] = m_payload[i];
    }
    m_txFrame[m_txLength++] = EOT;
}

void CLoaderEngine::DecodeBytes(const uint8_t* data, uint16_t length) {
    if (length == 0)
        return;
    bool escape = m_rxEscape;
    for (uint16_t i = 0; i < length && !m_frameReady; ++i) {
        // A position past the longest frame starts over before the byte is looked at: a
        // frame of 253 or more decoded bytes is lost rather than overrunning m_rxFrame.
        if (m_rxIndex > RX_MAX_DECODED)
            m_rxIndex = 0;
        const uint8_t b = data[i];
        if (!escape && b == SOH) {
            m_rxIndex = 0;
        } else if (!escape && b == EOT) {
            // A failed check keeps what was collected; the next SOH starts over.
            if (m_rxIndex >= 3) {
                const uint16_t crc = FrameCrc16(m_rxFrame, m_rxIndex - 2u);
                const uint16_t sent = static_cast<uint16_t>(m_rxFrame[m_rxIndex - 2] |
                                                            (m_rxFrame[m_rxIndex - 1] << 8));
                if (crc == sent)
                    m_frameReady = true;
            }
        } else if (!escape && b == DLE) {
            escape = true;
        } else {
            m_rxFrame[m_rxIndex++] = b;
            escape = false;
        }
    }
    m_rxEscape = escape;
}
