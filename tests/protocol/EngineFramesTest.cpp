// The engine's frames on their own, without a device: a program frame filled up to its bound,
// and received bytes taken apart into frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/LoaderEngine.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/FrameBytes.h"
#include "tests/support/HexText.h"
#include "wire/FrameCrc16.h"

namespace {
using Bytes = std::vector<uint8_t>;
using EngineFramesTest = FirmwareTextTest;
} // namespace

// A record that would overflow the frame is put back for the next one: the progress count goes
// back with it, so the bar never counts a record that was not sent.
TEST_F(EngineFramesTest, ARecordPutBackIsNotCountedAsRead) {
    std::string text;
    for (uint16_t i = 0; i < 8; ++i)
        text += hextext::Data(static_cast<uint16_t>(0x100 * i), hextext::Ramp(100));
    UseText(text + hextext::EOF_RECORD);
    CLoaderEngine engine;
    ASSERT_TRUE(Load(engine));
    ASSERT_TRUE(engine.StageRequest(CMD_PROGRAM, 3, 500));
    // 1 + 4 * 105 bytes fit the payload; a fifth record would pass its bound.
    int32_t position = -1;
    int32_t range = -1;
    engine.GetProgress(position, range);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(range, 9);
}

// The decoder checks a frame at its end byte. A failed check keeps what was collected and
// takes the rest of the same read: a following frame, or the bytes that complete this one.
TEST(DecoderAfterABadCheck, GoesOnWithTheRestOfTheSameRead) {
    const Bytes good = DeviceFrame({0x02, 0x34, 0x12});
    ASSERT_NE(FrameCrc16(good.data() + 1, 1), 0x1234) << "the early end byte must fail its check";
    Bytes badThenGood = {0x01, 0x02, 0x42, 0x21, 0x04};
    badThenGood.insert(badThenGood.end(), good.begin(), good.end());
    // An end byte after the three data bytes: checked and failed, then the CRC and the real end.
    Bytes earlyEnd(good.begin(), good.begin() + 4);
    earlyEnd.push_back(0x04);
    earlyEnd.insert(earlyEnd.end(), good.begin() + 4, good.end());
    for (const Bytes& read : {badThenGood, earlyEnd}) {
        CLoaderEngine engine;
        engine.DecodeBytes(read.data(), static_cast<uint16_t>(read.size()));
        ASSERT_TRUE(engine.m_frameReady);
        EXPECT_EQ(engine.m_rxIndex, 5);
        EXPECT_EQ(Bytes(engine.m_rxFrame, engine.m_rxFrame + 3), (Bytes{0x02, 0x34, 0x12}));
    }
}
