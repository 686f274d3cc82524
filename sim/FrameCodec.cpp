/*
 * Converts between payloads and byte-stuffed frames with a trailing CRC. The encoder escapes
 * payload and CRC bytes alike, so a bare SOH or EOT can only be a frame boundary. The decoder is a
 * state machine fed byte by byte; its state and the partial frame survive between Feed calls, so a
 * frame may be split anywhere. Finished and oversize frames are appended to the caller's vector.
 */
#include "sim/FrameCodec.h"

#include "sim/Crc16.h"

#include <utility>

namespace ostrel::sim {

namespace {

bool NeedsEscape(std::uint8_t byte) {
    return byte == FRAME_SOH || byte == FRAME_EOT || byte == FRAME_DLE;
}

void PutEscaped(std::vector<std::uint8_t>& out, std::uint8_t byte) {
    if (NeedsEscape(byte)) {
        out.push_back(FRAME_DLE);
    }
    out.push_back(byte);
}

} // namespace

std::vector<std::uint8_t> EncodeFrameWithCrc(std::span<const std::uint8_t> payload,
                                             std::uint16_t crc) {
    std::vector<std::uint8_t> out;
    // Worst case: every payload byte and both CRC bytes are escaped (four bytes for the CRC), plus
    // SOH and EOT.
    out.reserve(2 * payload.size() + 6);
    out.push_back(FRAME_SOH);
    for (std::uint8_t byte : payload) {
        PutEscaped(out, byte);
    }
    // CRC bytes can match control bytes too: a CRC of 0x0410 goes out as 10 10 10 04.
    PutEscaped(out, static_cast<std::uint8_t>(crc & 0xFF));
    PutEscaped(out, static_cast<std::uint8_t>(crc >> 8));
    out.push_back(FRAME_EOT);
    return out;
}

std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload) {
    return EncodeFrameWithCrc(payload, Crc16(payload));
}

void FrameDecoder::StartFrame() {
    if (m_state == State::body || m_state == State::escape) {
        ++m_abandonedFrames;
    }
    m_current = DecodedFrame{};
    m_current.raw.push_back(FRAME_SOH);
    m_state = State::body;
}

// The limit includes the CRC, so the longest payload that can pass is 1022 bytes. Byte 1025
// reports the frame without its payload and leaves the decoder skipping, not idle.
void FrameDecoder::Store(std::uint8_t byte, std::vector<DecodedFrame>& frames) {
    // The payload vector holds the CRC bytes too until the frame ends.
    if (m_current.payload.size() >= MAX_DECODED) {
        m_current.status = DecodedFrame::Status::oversize;
        m_current.payload.clear();
        frames.push_back(std::move(m_current));
        m_current = DecodedFrame{};
        m_state = State::skip;
        return;
    }
    m_current.payload.push_back(byte);
    // Also ends an escape, which covers one byte only.
    m_state = State::body;
}

void FrameDecoder::FinishFrame(std::vector<DecodedFrame>& frames) {
    auto& bytes = m_current.payload;
    if (bytes.size() < 3) {
        m_current.status = DecodedFrame::Status::too_short;
    } else {
        // Decoded bytes 05 34 12 give payload 05 and a carried CRC of 0x1234.
        const std::size_t n = bytes.size() - 2;
        const std::uint16_t carried = static_cast<std::uint16_t>(bytes[n] | (bytes[n + 1] << 8));
        bytes.resize(n);
        m_current.status =
            Crc16(bytes) == carried ? DecodedFrame::Status::ok : DecodedFrame::Status::bad_crc;
    }
    frames.push_back(std::move(m_current));
    // The moved-from frame is replaced so that the next one starts from known contents.
    m_current = DecodedFrame{};
    m_state = State::idle;
}

void FrameDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<DecodedFrame>& frames) {
    for (std::uint8_t byte : bytes) {
        switch (m_state) {
        case State::idle:
        case State::skip:
            if (byte == FRAME_SOH) {
                StartFrame();
            } else {
                ++m_ignoredBytes;
                // The escape must be tracked even while skipping, or an escaped EOT would end the
                // skip too early.
                if (m_state == State::skip && byte == FRAME_DLE) {
                    m_state = State::skip_escape;
                } else if (m_state == State::skip && byte == FRAME_EOT) {
                    m_state = State::idle;
                }
            }
            break;
        case State::skip_escape:
            // Inside the rest of an oversize frame an escaped SOH is data, not a new frame.
            ++m_ignoredBytes;
            m_state = State::skip;
            break;
        case State::body:
            if (byte == FRAME_SOH) {
                StartFrame();
                break;
            }
            // Recorded before the byte is handled, because FinishFrame and Store may move the
            // frame out; this way raw includes the closing EOT.
            m_current.raw.push_back(byte);
            if (byte == FRAME_EOT) {
                FinishFrame(frames);
            } else if (byte == FRAME_DLE) {
                m_state = State::escape;
            } else {
                Store(byte, frames);
            }
            break;
        case State::escape:
            // Whatever follows DLE is data, so even SOH or EOT is stored here and has no framing
            // effect.
            m_current.raw.push_back(byte);
            Store(byte, frames);
            break;
        }
    }
}

} // namespace ostrel::sim
