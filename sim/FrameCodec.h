#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::sim {

inline constexpr std::uint8_t FRAME_SOH = 0x01;
inline constexpr std::uint8_t FRAME_EOT = 0x04;
inline constexpr std::uint8_t FRAME_DLE = 0x10;

// Frames the payload: SOH, the escaped payload and its CRC (low byte first), EOT.
std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload);

// The same with a CRC of the caller's choosing, so that a frame with a wrong CRC can be sent.
std::vector<std::uint8_t> EncodeFrameWithCrc(std::span<const std::uint8_t> payload,
                                             std::uint16_t crc);

struct DecodedFrame {
    enum class Status {
        ok,        // payload and CRC agree
        bad_crc,   // complete frame, CRC does not match
        too_short, // fewer than three decoded bytes: no command code and CRC
        oversize,  // more than FrameDecoder::MAX_DECODED bytes; the rest of it is skipped
    };
    Status status = Status::ok;
    std::vector<std::uint8_t> payload; // decoded bytes without the two CRC bytes
    std::vector<std::uint8_t> raw;     // bytes as they arrived, from SOH on
};

// Streaming decoder: takes bytes in pieces of any size and reports each frame that ends.
// Bytes outside a frame (noise, report filler) are skipped until an unescaped SOH; an
// unescaped SOH inside a frame abandons it and starts a new one.
class FrameDecoder {
public:
    // Generous beside the longest request (a few hundred bytes) yet small enough that a
    // stream without EOT cannot make the decoder grow without bound.
    static constexpr std::size_t MAX_DECODED = 1024;

    void Feed(std::span<const std::uint8_t> bytes, std::vector<DecodedFrame>& frames);

    // Bytes that fell outside any frame, and frames cut short by a new SOH.
    std::uint64_t IgnoredBytes() const { return m_ignoredBytes; }
    std::uint64_t AbandonedFrames() const { return m_abandonedFrames; }

private:
    enum class State { idle, body, escape, skip, skip_escape };

    void StartFrame();
    void Store(std::uint8_t byte, std::vector<DecodedFrame>& frames);
    void FinishFrame(std::vector<DecodedFrame>& frames);

    State m_state = State::idle;
    DecodedFrame m_current;
    std::uint64_t m_ignoredBytes = 0;
    std::uint64_t m_abandonedFrames = 0;
};

} // namespace ostrel::sim
