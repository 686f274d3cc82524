/*
 * Pins down the framing the simulated device speaks: the CRC-16, the escaping of control bytes,
 * and the cutting of a byte stream back into frames. The encoder is held to frames spelled out
 * byte by byte, and several decoder tests then build their input with it. A decoder carries an
 * unfinished frame from one Feed to the next and appends finished ones to the caller's vector, so
 * tests can feed pieces and count results at the end. The last test sends damaged requests through
 * a whole device.
 */
#include "sim/Crc16.h"
#include "sim/Device.h"
#include "sim/FrameCodec.h"
#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

namespace ostrel::sim::test {
namespace {

using Status = DecodedFrame::Status;

// Payload 01 on the wire: start 01, the payload byte escaped as 10 01, the CRC 0x1021 low byte
// first as 21 and then 10 escaped as 10 10, end 04.
const Bytes version_frame{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};

// The CRC starts from zero and inverts nothing, so an empty input gives 0 and single bytes combine
// by XOR: 0x1021 for 01 and 0x2042 for 02 make 0x3063 for 03.
TEST(SimCrc16, MatchesPublishedCheckValues) {
    struct Case {
        Bytes input;
        std::uint16_t crc;
    };
    // A string_view leaves out the literal's closing zero, which would otherwise enter the CRC as
    // a tenth byte.
    const std::string_view digits = "123456789";
    const Case cases[] = {
        {Bytes(digits.begin(), digits.end()), 0x31C3},
        {{}, 0x0000},
        {{0x01}, 0x1021},
        {{0x02}, 0x2042},
        {{0x03}, 0x3063},
        {{0x04}, 0x4084},
        {{0x05}, 0x50A5},
        {{0xFF}, 0x1EF0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crc16(c.input), c.crc) << ::testing::PrintToString(c.input);
    }
}

// Bytes 01, 04 and 10 get a 10 in front wherever they fall between start and end, while 02, 03 and
// 05 go out bare. The CRC is taken over the unescaped payload.
TEST(SimFrameEncoder, EscapesControlBytesInPayloadAndCrc) {
    struct Case {
        Bytes payload;
        Bytes frame;
    };
    const Case cases[] = {
        {{0x01}, version_frame},
        {{0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        {{0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
        // A data byte 10 is escaped; so are the command 04 and the CRC's low byte 10.
        {{0x03, 0x10}, {0x01, 0x03, 0x10, 0x10, 0x62, 0x47, 0x04}},
        {{0x04, 0x51}, {0x01, 0x10, 0x04, 0x51, 0x10, 0x10, 0x86, 0x04}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeFrame(c.payload), c.frame) << ::testing::PrintToString(c.payload);
    }
}

TEST(SimFrameDecoder, DecodesTheVersionRequest) {
    const auto frames = decode_all(version_frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].status, Status::ok);
    EXPECT_EQ(frames[0].payload, Bytes{0x01});
    // The raw bytes keep the start, the escapes and the end, unlike the payload, which has lost
    // its CRC too.
    EXPECT_EQ(frames[0].raw, version_frame);
}

TEST(SimFrameDecoder, SplitAtAnyPointGivesTheSameFrame) {
    // Covers a split right after a DLE, whose escaped byte arrives in the next piece.
    const Bytes frame = EncodeFrame(Bytes{0x04, 0x10, 0x01, 0x7F});
    // The bound is inclusive, so the first and last rounds feed an empty piece, which must change
    // nothing.
    for (std::size_t split = 0; split <= frame.size(); ++split) {
        FrameDecoder decoder;
        std::vector<DecodedFrame> frames;
        decoder.Feed(std::span(frame).first(split), frames);
        decoder.Feed(std::span(frame).subspan(split), frames);
        ASSERT_EQ(frames.size(), 1u) << "split at " << split;
        EXPECT_EQ(frames[0].status, Status::ok);
        EXPECT_EQ(frames[0].payload, (Bytes{0x04, 0x10, 0x01, 0x7F}));
    }
}

TEST(SimFrameDecoder, ReportsBadCrcAndShortFramesAndRecovers) {
    Bytes stream{0xFF, 0xFF};                                    // report filler before a frame
    stream.insert(stream.end(), {0x01, 0x02, 0x42, 0x21, 0x04}); // erase with a wrong CRC
    stream.insert(stream.end(), {0x01, 0x00, 0x00, 0x04});       // empty payload: CRC 0 fits
    // A good frame comes last to show that neither bad one leaves the decoder stuck; the filler in
    // front yields no report.
    stream.insert(stream.end(), version_frame.begin(), version_frame.end());
    const auto frames = decode_all(stream);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].status, Status::bad_crc);
    EXPECT_EQ(frames[1].status, Status::too_short);
    EXPECT_EQ(frames[2].status, Status::ok);
    EXPECT_EQ(frames[2].payload, Bytes{0x01});
}

TEST(SimFrameDecoder, UnescapedSohRestartsEscapedSohIsData) {
    Bytes stream{0x01, 0x03, 0x33}; // a frame cut short
    const Bytes with_soh = EncodeFrame(Bytes{0x03, 0x01, 0x01});
    stream.insert(stream.end(), with_soh.begin(), with_soh.end());
    FrameDecoder decoder;
    std::vector<DecodedFrame> frames;
    decoder.Feed(stream, frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].status, Status::ok);
    EXPECT_EQ(frames[0].payload, (Bytes{0x03, 0x01, 0x01}));
    // A frame cut off by a new start byte is only counted here and never appears among the decoded
    // frames.
    EXPECT_EQ(decoder.AbandonedFrames(), 1u);
}

TEST(SimFrameDecoder, BoundsFrameSizeAndSkipsTheRestOfAnOversizeFrame) {
    // The largest accepted frame holds MAX_DECODED bytes, CRC included.
    const Bytes largest(FrameDecoder::MAX_DECODED - 2, 0x55);
    auto frames = decode_all(EncodeFrame(largest));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].status, Status::ok);

    // One byte more is dropped; in its remainder an escaped SOH followed by what would be
    // a valid erase frame (02 42 20 04) must not start a frame.
    Bytes stream = EncodeFrame(Bytes(FrameDecoder::MAX_DECODED - 1, 0x55));
    // Without its end byte the oversize frame stays open, so the bytes added next belong to it and
    // their 04 is what closes it. Were the escaped 01 taken for a start, a third frame with
    // payload 02 would turn up.
    stream.pop_back();
    stream.insert(stream.end(), {0x10, 0x01, 0x02, 0x42, 0x20, 0x04});
    stream.insert(stream.end(), version_frame.begin(), version_frame.end());
    frames = decode_all(stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].status, Status::oversize);
    EXPECT_TRUE(frames[0].payload.empty());
    EXPECT_EQ(frames[1].status, Status::ok);
    EXPECT_EQ(frames[1].payload, Bytes{0x01});
}

TEST(SimFrameDecoder, NoiseWithoutStartByteNeverMakesAFrame) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    FrameDecoder decoder;
    std::vector<DecodedFrame> frames;
    std::size_t fed = 0;
    while (fed < 200'000) {
        Bytes piece(1 + random() % 300);
        for (auto& b : piece) {
            do {
                b = static_cast<std::uint8_t>(random());
            } while (b == FRAME_SOH);
        }
        decoder.Feed(piece, frames);
        fed += piece.size();
    }
    EXPECT_TRUE(frames.empty());
    // Outside a frame each byte counts as ignored, an end or escape byte included, so the count
    // equals all that was fed.
    EXPECT_EQ(decoder.IgnoredBytes(), fed);
}

TEST(SimFrameDecoder, StreamWithoutEndByteNeverCompletesAFrame) {
    std::mt19937 random(777);
    FrameDecoder decoder;
    std::vector<DecodedFrame> frames;
    for (int i = 0; i < 1000; ++i) {
        Bytes piece(1 + random() % 500);
        for (auto& b : piece) {
            do {
                // Only 0 to 7 without 4 can occur, so about one byte in seven is a start byte.
                b = static_cast<std::uint8_t>(random() % 8); // dense in SOH and DLE
            } while (b == FRAME_EOT);
        }
        decoder.Feed(piece, frames);
    }
    // SOH keeps restarting; without EOT the only reports are oversize frames, never data.
    for (const auto& f : frames) {
        EXPECT_EQ(f.status, Status::oversize);
    }
}

// Every single-bit error in a valid request must leave the device untouched and silent.
TEST(SimFrameDecoder, SingleBitErrorsAreNeverActedOn) {
    const Bytes requests[] = {
        EncodeFrame(Bytes{0x02}),
        EncodeFrame(program_payload(
            {linear_record(0x1D00), data_record(0x0000, {0x10, 0x01, 0x04, 0xAA})})),
        EncodeFrame(verify_payload(0x9D000000, 16)),
    };
    for (const auto& frame : requests) {
        for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
            // Bit 13, for example, is bit 5 of byte 1: in the erase frame 01 02 42 20 04 it turns
            // 02 into 22, which the CRC no longer fits.
            Bytes damaged = frame;
            damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            // A new device for each error keeps the counts at zero and stops a frame left open by
            // a damaged end byte from running into the next round.
            Device device;
            EXPECT_TRUE(device.Receive(damaged).empty()) << "bit " << bit;
            EXPECT_EQ(device.EraseCount(), 0u);
            EXPECT_EQ(device.ProgramFrameCount(), 0u);
        }
    }
}

} // namespace
} // namespace ostrel::sim::test
