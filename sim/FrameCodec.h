#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::sim {

inline constexpr std::uint8_t frame_soh = 0x01;
inline constexpr std::uint8_t frame_eot = 0x04;
inline constexpr std::uint8_t frame_dle = 0x10;

// Frames the payload: SOH, the escaped payload and its CRC (low byte first), EOT.
std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> payload);

// The same with a CRC of the caller's choosing, so that a frame with a wrong CRC can be sent.
std::vector<std::uint8_t> encode_frame_with_crc(std::span<const std::uint8_t> payload,
                                                std::uint16_t crc);

struct DecodedFrame {
    enum class Status {
        ok,        // payload and CRC agree
        bad_crc,   // complete frame, CRC does not match
        too_short, // fewer than three decoded bytes: no command code and CRC
        oversize,  // more than FrameDecoder::max_decoded bytes; the rest of it is skipped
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
    static constexpr std::size_t max_decoded = 1024;

    void feed(std::span<const std::uint8_t> bytes, std::vector<DecodedFrame>& frames);

    // Bytes that fell outside any frame, and frames cut short by a new SOH.
    std::uint64_t ignored_bytes() const { return ignored_bytes_; }
    std::uint64_t abandoned_frames() const { return abandoned_frames_; }

private:
    enum class State { idle, body, escape, skip, skip_escape };

    void start_frame();
    void store(std::uint8_t byte, std::vector<DecodedFrame>& frames);
    void finish_frame(std::vector<DecodedFrame>& frames);

    State state_ = State::idle;
    DecodedFrame current_;
    std::uint64_t ignored_bytes_ = 0;
    std::uint64_t abandoned_frames_ = 0;
};

} // namespace ostrel::sim
