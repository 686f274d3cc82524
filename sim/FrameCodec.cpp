#include "sim/FrameCodec.h"

#include "sim/Crc16.h"

#include <utility>

namespace ostrel::sim {

namespace {

bool needs_escape(std::uint8_t byte) {
    return byte == frame_soh || byte == frame_eot || byte == frame_dle;
}

void put_escaped(std::vector<std::uint8_t>& out, std::uint8_t byte) {
    if (needs_escape(byte)) {
        out.push_back(frame_dle);
    }
    out.push_back(byte);
}

} // namespace

std::vector<std::uint8_t> encode_frame_with_crc(std::span<const std::uint8_t> payload,
                                                std::uint16_t crc) {
    std::vector<std::uint8_t> out;
    out.reserve(2 * payload.size() + 6);
    out.push_back(frame_soh);
    for (std::uint8_t byte : payload) {
        put_escaped(out, byte);
    }
    put_escaped(out, static_cast<std::uint8_t>(crc & 0xFF));
    put_escaped(out, static_cast<std::uint8_t>(crc >> 8));
    out.push_back(frame_eot);
    return out;
}

std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> payload) {
    return encode_frame_with_crc(payload, crc16(payload));
}

void FrameDecoder::start_frame() {
    if (state_ == State::body || state_ == State::escape) {
        ++abandoned_frames_;
    }
    current_ = DecodedFrame{};
    current_.raw.push_back(frame_soh);
    state_ = State::body;
}

void FrameDecoder::store(std::uint8_t byte, std::vector<DecodedFrame>& frames) {
    // The payload vector holds the CRC bytes too until the frame ends.
    if (current_.payload.size() >= max_decoded) {
        current_.status = DecodedFrame::Status::oversize;
        current_.payload.clear();
        frames.push_back(std::move(current_));
        current_ = DecodedFrame{};
        state_ = State::skip;
        return;
    }
    current_.payload.push_back(byte);
    state_ = State::body;
}

void FrameDecoder::finish_frame(std::vector<DecodedFrame>& frames) {
    auto& bytes = current_.payload;
    if (bytes.size() < 3) {
        current_.status = DecodedFrame::Status::too_short;
    } else {
        const std::size_t n = bytes.size() - 2;
        const std::uint16_t carried = static_cast<std::uint16_t>(bytes[n] | (bytes[n + 1] << 8));
        bytes.resize(n);
        current_.status =
            crc16(bytes) == carried ? DecodedFrame::Status::ok : DecodedFrame::Status::bad_crc;
    }
    frames.push_back(std::move(current_));
    current_ = DecodedFrame{};
    state_ = State::idle;
}

void FrameDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<DecodedFrame>& frames) {
    for (std::uint8_t byte : bytes) {
        switch (state_) {
        case State::idle:
        case State::skip:
            if (byte == frame_soh) {
                start_frame();
            } else {
                ++ignored_bytes_;
                if (state_ == State::skip && byte == frame_dle) {
                    state_ = State::skip_escape;
                } else if (state_ == State::skip && byte == frame_eot) {
                    state_ = State::idle;
                }
            }
            break;
        case State::skip_escape:
            // Inside the rest of an oversize frame an escaped SOH is data, not a new frame.
            ++ignored_bytes_;
            state_ = State::skip;
            break;
        case State::body:
            if (byte == frame_soh) {
                start_frame();
                break;
            }
            current_.raw.push_back(byte);
            if (byte == frame_eot) {
                finish_frame(frames);
            } else if (byte == frame_dle) {
                state_ = State::escape;
            } else {
                store(byte, frames);
            }
            break;
        case State::escape:
            current_.raw.push_back(byte);
            store(byte, frames);
            break;
        }
    }
}

} // namespace ostrel::sim
