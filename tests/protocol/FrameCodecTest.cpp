// The frame codec: CRC check values, framing and escaping, and the streaming decoder fed in
// pieces of every size.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/LoaderEngine.h"
#include "tests/support/FrameBytes.h"
#include "wire/FrameCrc16.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies just the first m_txLength bytes, so whatever lies beyond them in m_txFrame never enters a
// comparison.
Bytes FrameOf(const CLoaderEngine& engine) {
    return Bytes(engine.m_txFrame, engine.m_txFrame + engine.m_txLength);
}

// Frames a payload the way a request does: the payload at the start of m_payload, the frame
// built from an empty m_txFrame.
Bytes Encode(CLoaderEngine& engine, const Bytes& payload) {
    // Nothing here checks the length: the payload has to fit m_payload.
    std::copy(payload.begin(), payload.end(), engine.m_payload);
    engine.m_txLength = 0;
    engine.EncodeFrame(static_cast<uint32_t>(payload.size()));
    return FrameOf(engine);
}

// GoogleTest builds a new fixture for each test, so the decoder starts clean there; within a test
// its state carries over from one Feed to the next.
class DecoderTest : public ::testing::Test {
protected:
    void Feed(const Bytes& bytes) {
        engine.DecodeBytes(bytes.data(), static_cast<uint16_t>(bytes.size()));
    }
    // m_rxIndex counts the two CRC bytes as well as the payload, so expected values must end with
    // the CRC, low byte first.
    Bytes Decoded() const { return Bytes(engine.m_rxFrame, engine.m_rxFrame + engine.m_rxIndex); }

    CLoaderEngine engine;
};

// Payload 01 has CRC 0x1021, sent low byte first as 21 10. The data byte 01 and the CRC byte 10
// each get a 10 in front, between the bare start 01 and the bare end 04.
const Bytes VERSION_FRAME = {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};

} // namespace

TEST(FrameCrc16, CheckValues) {
    struct Case {
        Bytes data;
        uint16_t crc;
    };
    // The empty input pins the starting value at zero. The single bytes 1 to 5 give multiples of
    // 0x1021, for example 3 * 0x1021 = 0x3063.
    const Case cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x31C3},
        {{}, 0x0000},
        {{0x01}, 0x1021},
        {{0x02}, 0x2042},
        {{0x03}, 0x3063},
        {{0x04}, 0x4084},
        {{0x05}, 0x50A5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameCrc16(c.data.data(), static_cast<uint32_t>(c.data.size())), c.crc)
            << "over " << c.data.size() << " bytes";
}

TEST(EncodeFrame, RequestsFrameAsTheDeviceExpects) {
    struct Case {
        Bytes payload;
        Bytes frame;
    };
    // CRCs 0x2042 and 0x50A5 go out as 42 20 and A5 50; none of these bytes needs an escape, so
    // both frames are five bytes long.
    const Case cases[] = {
        {{0x01}, VERSION_FRAME},
        {{0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        {{0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
    };
    CLoaderEngine engine;
    for (const Case& c : cases)
        EXPECT_EQ(Encode(engine, c.payload), c.frame);
}

TEST(EncodeFrame, EscapesDataByte10) {
    CLoaderEngine engine;
    const Bytes frame = Encode(engine, {0x03, 0x10});
    // Stops the test before the next line would form an iterator past the end of a shorter frame.
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x01, 0x03, 0x10, 0x10}));
    EXPECT_EQ(frame, DeviceFrame({0x03, 0x10}));
}

TEST(EncodeFrame, EscapesCrcByte04) {
    CLoaderEngine engine;
    // Find a two-byte payload whose CRC has a byte 0x04, and check it goes out as 10 04.
    for (unsigned second = 0; second < 256; ++second) {
        const Bytes payload{0x03, static_cast<uint8_t>(second)};
        const uint16_t crc = FrameCrc16(payload.data(), 2);
        // Either half of the CRC will do; the first payload that qualifies is checked and ends the
        // test.
        if ((crc & 0xFF) != 0x04 && (crc >> 8) != 0x04)
            continue;
        const Bytes frame = Encode(engine, payload);
        EXPECT_EQ(frame, DeviceFrame(payload));
        bool escaped04 = false;
        for (size_t i = 1; i + 1 < frame.size(); ++i)
            escaped04 |= frame[i] == 0x10 && frame[i + 1] == 0x04;
        EXPECT_TRUE(escaped04);
        return;
    }
    // Reached only if the search found no candidate, so the test cannot pass without having
    // checked a frame.
    FAIL() << "no payload 03 xx has a CRC byte 0x04";
}

TEST(EncodeFrame, WorstCasePayloadFillsTheFrameExactly) {
    CLoaderEngine engine;
    // Every payload byte is 10 and goes out doubled, the largest growth escaping can cause. Start,
    // end and the CRC's two to four bytes come on top.
    const Bytes payload(MAX_FRAMED_PAYLOAD, 0x10);
    const Bytes frame = Encode(engine, payload);
    EXPECT_LE(frame.size(), TX_FRAME_SIZE);
    EXPECT_EQ(frame, DeviceFrame(payload));
}

TEST_F(DecoderTest, VersionResponseDecodes) {
    Feed(VERSION_FRAME);
    EXPECT_TRUE(engine.m_frameReady);
    // Seven bytes on the wire, less start, end and two escapes, leave one payload byte and two CRC
    // bytes.
    EXPECT_EQ(engine.m_rxIndex, 3);
    EXPECT_EQ(Decoded(), (Bytes{0x01, 0x21, 0x10}));
}

TEST_F(DecoderTest, SplitAtEveryPositionGivesTheSameFrame) {
    // Splits 0 and 7 make one of the reads empty. Splits 2 and 5 fall between an escape and its
    // byte, so the pending escape must survive from one call to the next.
    for (size_t split = 0; split <= VERSION_FRAME.size(); ++split) {
        CLoaderEngine fresh;
        const Bytes first(VERSION_FRAME.begin(), VERSION_FRAME.begin() + split);
        const Bytes second(VERSION_FRAME.begin() + split, VERSION_FRAME.end());
        fresh.DecodeBytes(first.data(), static_cast<uint16_t>(first.size()));
        fresh.DecodeBytes(second.data(), static_cast<uint16_t>(second.size()));
        EXPECT_TRUE(fresh.m_frameReady) << "split at " << split;
        EXPECT_EQ(Bytes(fresh.m_rxFrame, fresh.m_rxFrame + fresh.m_rxIndex),
                  (Bytes{0x01, 0x21, 0x10}))
            << "split at " << split;
        EXPECT_FALSE(fresh.m_rxEscape);
    }
}

TEST_F(DecoderTest, OnlyTheFirstOfTwoFramesInOneReadIsTaken) {
    Bytes bytes = VERSION_FRAME;
    const Bytes erase = DeviceFrame({0x02});
    bytes.insert(bytes.end(), erase.begin(), erase.end());
    Feed(bytes);
    ASSERT_TRUE(engine.m_frameReady);
    // Had the erase frame been taken, this byte would be 02. The test never clears m_frameReady,
    // so the version frame still counts as waiting at the second Feed.
    EXPECT_EQ(engine.m_rxFrame[0], 0x01);
    // While the frame waits for its consumer, nothing more is taken.
    Feed(erase);
    EXPECT_EQ(engine.m_rxFrame[0], 0x01);
}

TEST_F(DecoderTest, BadCrcFrameIsIgnoredAndTheNextFrameAccepted) {
    // The right CRC for payload 02 is 0x2042, sent as 42 20; the 21 here spoils its high byte.
    Bytes bytes = {0x01, 0x02, 0x42, 0x21, 0x04};
    Feed(bytes);
    EXPECT_FALSE(engine.m_frameReady);
    Feed(DeviceFrame({0x04, 0x34, 0x12}));
    ASSERT_TRUE(engine.m_frameReady);
    // Three payload bytes and two CRC bytes; nothing of the rejected frame is left in front of
    // them.
    EXPECT_EQ(engine.m_rxIndex, 5);
    EXPECT_EQ(Bytes(engine.m_rxFrame, engine.m_rxFrame + 3), (Bytes{0x04, 0x34, 0x12}));
}

TEST_F(DecoderTest, ShortFramesAndNoiseNeverMakeAFrame) {
    const Bytes inputs[] = {
        {0x01, 0x00, 0x00, 0x04},             // empty payload: CRC 0 but not a frame
        {0x01, 0x04},                         // nothing collected
        {0xFF, 0xFF, 0x00, 0x04, 0x10, 0x04}, // noise outside any frame
    };
    for (const Bytes& input : inputs) {
        CLoaderEngine fresh;
        fresh.DecodeBytes(input.data(), static_cast<uint16_t>(input.size()));
        EXPECT_FALSE(fresh.m_frameReady);
    }
}

TEST_F(DecoderTest, LongestAcceptedFrameIs252DecodedBytes) {
    struct Case {
        size_t payloadLength;
        bool accepted;
    };
    // The two CRC bytes count towards the limit: 250 + 2 = 252 is accepted, 251 + 2 = 253 is not.
    for (const Case c : {Case{250, true}, Case{251, false}}) {
        CLoaderEngine fresh;
        // 55 needs no escape, and escapes are not counted among the decoded bytes anyway.
        Bytes payload(c.payloadLength, 0x55);
        payload[0] = 0x01;
        const Bytes frame = DeviceFrame(payload);
        // Fed in 64-byte reads, as the USB link delivers them.
        for (size_t at = 0; at < frame.size(); at += 64) {
            const size_t n = std::min<size_t>(64, frame.size() - at);
            fresh.DecodeBytes(frame.data() + at, static_cast<uint16_t>(n));
        }
        EXPECT_EQ(fresh.m_frameReady, c.accepted) << c.payloadLength << "-byte payload";
        // The index may come to rest one past RX_MAX_DECODED, so m_rxFrame needs room for that.
        EXPECT_LE(fresh.m_rxIndex, RX_MAX_DECODED + 1);
    }
}

TEST_F(DecoderTest, UnescapedSohRestartsAndEscapedSohIsData) {
    // A stray start inside a frame drops what came before it.
    Bytes bytes = {0x01, 0x33, 0x44};
    const Bytes version = VERSION_FRAME;
    bytes.insert(bytes.end(), version.begin(), version.end());
    Feed(bytes);
    ASSERT_TRUE(engine.m_frameReady);
    EXPECT_EQ(Decoded(), (Bytes{0x01, 0x21, 0x10}));

    // A second engine is needed because the fixture's still holds a ready frame and would take
    // nothing more.
    CLoaderEngine other;
    const Bytes withData01 = DeviceFrame({0x04, 0x01, 0x04});
    other.DecodeBytes(withData01.data(), static_cast<uint16_t>(withData01.size()));
    ASSERT_TRUE(other.m_frameReady);
    EXPECT_EQ(other.m_rxFrame[1], 0x01);
    EXPECT_EQ(other.m_rxFrame[2], 0x04);
}

TEST_F(DecoderTest, EndlessNoiseStaysInsideTheBuffer) {
    // The bytes run from 0x20 to 0x26, so no start, end or escape ever occurs among them.
    Bytes noise(5000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(0x20 + i % 7);
    // Twenty reads of 245 bytes cover 4900; the last one brings the remaining 100.
    for (size_t at = 0; at < noise.size(); at += 245)
        engine.DecodeBytes(noise.data() + at,
                           static_cast<uint16_t>(std::min<size_t>(245, noise.size() - at)));
    EXPECT_FALSE(engine.m_frameReady);
    EXPECT_LE(engine.m_rxIndex, RX_MAX_DECODED + 1);
    // A good frame still gets through afterwards.
    Feed(VERSION_FRAME);
    EXPECT_TRUE(engine.m_frameReady);
}
