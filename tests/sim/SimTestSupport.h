#pragma once

#include "sim/Device.h"
#include "sim/FrameCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace ostrel::sim::test {

using Bytes = std::vector<std::uint8_t>;

// One Intel HEX record as the program request carries it: count, address, type, data,
// checksum (two's complement of the byte sum).
inline Bytes record(std::uint8_t type, std::uint16_t address, const Bytes& data) {
    Bytes r{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF), type};
    r.insert(r.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : r) {
        sum += b;
    }
    r.push_back(static_cast<std::uint8_t>(-sum));
    return r;
}

inline Bytes data_record(std::uint16_t address, const Bytes& data) {
    return record(0x00, address, data);
}

inline Bytes linear_record(std::uint16_t upper) {
    return record(0x04, 0,
                  {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes program_payload(std::initializer_list<Bytes> records) {
    Bytes payload{0x03};
    for (const auto& r : records) {
        payload.insert(payload.end(), r.begin(), r.end());
    }
    return payload;
}

inline Bytes verify_payload(std::uint32_t start, std::uint32_t length, std::uint16_t crc = 0) {
    Bytes p{0x04};
    for (int i = 0; i < 4; ++i) {
        p.push_back(static_cast<std::uint8_t>(start >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i) {
        p.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    p.push_back(static_cast<std::uint8_t>(crc));
    p.push_back(static_cast<std::uint8_t>(crc >> 8));
    return p;
}

// Decodes every frame in `bytes` (all statuses).
inline std::vector<DecodedFrame> decode_all(std::span<const std::uint8_t> bytes) {
    FrameDecoder decoder;
    std::vector<DecodedFrame> frames;
    decoder.Feed(bytes, frames);
    return frames;
}

// The payload of the single valid frame in `bytes`; fails the test otherwise.
inline Bytes reply_payload(std::span<const std::uint8_t> bytes) {
    const auto frames = decode_all(bytes);
    EXPECT_EQ(frames.size(), 1u);
    if (frames.size() != 1 || frames[0].status != DecodedFrame::Status::ok) {
        ADD_FAILURE() << "no single valid frame";
        return {};
    }
    return frames[0].payload;
}

// Sends one request to the device and returns what it transmits in answer.
inline std::vector<Transmission> send_request(Device& device, const Bytes& payload,
                                              Clock::time_point at = Clock::now()) {
    const auto frame = EncodeFrame(payload);
    return device.Receive(frame, at);
}

} // namespace ostrel::sim::test
