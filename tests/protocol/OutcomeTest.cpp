// What the engine reports must match what happened on the device: one outcome per request, no
// outcome from an answer that belongs to another request, and no successful verification of a
// device whose records were not all checked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/HexText.h"
#include "tests/support/Loopback.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimDeviceOnLoopback.h"

namespace {

using namespace std::chrono_literals;
using ostrel::sim::Fault;
using ostrel::sim::FaultKind;
using ostrel::sim::LogEntry;
using ostrel::test::MessageRecorder;

size_t FramesReceived(const ostrel::sim::Device& device, uint8_t command) {
    size_t count = 0;
    for (const LogEntry& entry : device.Log())
        if (entry.direction == LogEntry::Direction::received && !entry.payload.empty() &&
            entry.payload[0] == command)
            ++count;
    return count;
}

// A text of Data records of 16 bytes each, with its address record and End Of File.
std::string Records(size_t dataRecords, const std::string& insertedAfterThird = {}) {
    std::string text = hextext::Ela(0x1D00);
    for (size_t i = 0; i < dataRecords; ++i) {
        text += hextext::Data(static_cast<uint16_t>(0x5000 + i * 16),
                              hextext::Ramp(16, static_cast<uint8_t>(i)));
        if (i == 2)
            text += insertedAfterThird;
    }
    return text + hextext::EOF_RECORD;
}

class OutcomeTest : public FirmwareTextTest {
protected:
    void SetUp() override {
        engine.OpenLink(LINK_UDP, 0, 4, 0, 0, endpoint.Port(), ostrel::test::Ipv4("127.0.0.1"),
                        &window);
        ASSERT_TRUE(engine.StartWorker(&window));
    }
    // Not a test of the fixed stop that the engine's destructor waits.
    void TearDown() override { engine.StopWorkerPromptly(); }
    void Load(const std::string& text) {
        UseText(text);
        ASSERT_TRUE(FirmwareTextTest::Load(engine));
    }

    ostrel::sim::Device device;
    ostrel::test::SimUdpDevice endpoint{device};
    MessageRecorder window;
    CLoaderEngine engine;
};

} // namespace

// The third program frame is never answered in time: its last try is answered 60 ms late,
// after the failure was declared. The failure stands alone; the late answer sends nothing.
TEST_F(OutcomeTest, AnAnswerAfterTheDeclaredFailureStartsNothing) {
    Load(Records(60)); // 6 frames of 11 records
    device.SetFaultPlan({Fault{FaultKind::drop_replies, 0xFFFFFFFF, CMD_PROGRAM, 3, 4},
                         Fault{FaultKind::delay_replies, 60, CMD_PROGRAM, 5, 5}});
    ASSERT_TRUE(engine.StageRequest(CMD_PROGRAM, 3, 100));
    const auto failure = window.WaitFor(WM_LOADER_NO_RESPONSE, 3s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->wParam, CMD_PROGRAM);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(FramesReceived(device, CMD_PROGRAM), 5u) << "two answered frames, three tries";
    EXPECT_EQ(window.Entries().size(), 1u);
    EXPECT_EQ(window.Count(WM_LOADER_RESPONSE), 0u);
}

// The same for a single request: the version answer that comes after the last try's failure
// is not posted after it.
TEST_F(OutcomeTest, AVersionAnswerAfterTheDeclaredFailureIsNotPosted) {
    device.SetFaultPlan({Fault{FaultKind::drop_replies, 1, CMD_BOOTLOADER_VER},
                         Fault{FaultKind::delay_replies, 60, CMD_BOOTLOADER_VER, 2, 2}});
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 2, 100));
    ASSERT_TRUE(window.WaitFor(WM_LOADER_NO_RESPONSE, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(window.Entries().size(), 1u);
}

// The copy of the last program frame's answer arrives while the verify request is out. It is
// dropped: programming completes once, the verify request is sent and answered.
TEST_F(OutcomeTest, ACopyOfTheLastProgramAnswerDoesNotEndTheVerifyRequest) {
    Load(Records(30)); // 3 frames
    device.SetFaultPlan({Fault{FaultKind::duplicate_reply, 30, CMD_PROGRAM, 3, 3}});
    ASSERT_TRUE(engine.StageRequest(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 3s));
    ASSERT_TRUE(engine.StageRequest(CMD_VERIFY, 3, 5000));
    const auto verified = window.WaitFor(WM_LOADER_RESPONSE, 3s);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->wParam, CMD_VERIFY);
    EXPECT_TRUE(engine.VerifyMatches(verified->data));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(window.Count(WM_LOADER_RESPONSE), 2u);
    EXPECT_EQ(window.Count(WM_LOADER_NO_RESPONSE), 0u);
    EXPECT_EQ(FramesReceived(device, CMD_VERIFY), 1u);
}

// Only an answer with the outstanding request's code ends it; any other complete frame is
// dropped and the request is sent again as if nothing had come.
TEST_F(OutcomeTest, AnAnswerWithAnotherCodeIsDroppedAndTheRequestResent) {
    // Every answer to the first erase comes back as the copy of a version answer would: the
    // device answers the version request, and its answer is duplicated while the erase is out.
    device.SetFaultPlan({Fault{FaultKind::duplicate_reply, 40, CMD_BOOTLOADER_VER}});
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 3, 200));
    ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 2s));
    device.SetFaultPlan({Fault{FaultKind::drop_replies, 1, CMD_ERASE}});
    ASSERT_TRUE(engine.StageRequest(CMD_ERASE, 3, 200));
    const auto erased = window.WaitFor(WM_LOADER_RESPONSE, 3s);
    ASSERT_TRUE(erased);
    EXPECT_EQ(erased->wParam, CMD_ERASE);
    EXPECT_EQ(FramesReceived(device, CMD_ERASE), 2u);
    EXPECT_EQ(window.Count(WM_LOADER_RESPONSE), 2u);
}

// Programming and verification of texts that the image reader cannot wholly check: the device's
// CRC matches the tool's over the range, yet the verification must fail.
TEST_F(OutcomeTest, VerificationFailsWhenTheRangeDoesNotHoldEveryRecord) {
    struct Case {
        const char* name;
        std::string text;
        bool verified;
    };
    const std::string longRecord =
        hextext::Data(0x6000, hextext::Ramp(140)); // 291 characters: programmed, not imaged
    const Case cases[] = {
        {"every record checked", Records(25), true},
        {"trailing blank lines", Records(25) + "\r\n\r\n", true},
        {"a line without a line feed within the limit",
         Records(25, ":" + std::string(1200, '0') + "\r\n"), false},
        {"a record longer than the image reader takes", Records(25, longRecord), false},
        {"a line that is no record", Records(25, "garbage\r\n"), false},
        // Programmed, but the image has no place for it.
        {"a Data record below the image",
         Records(25, hextext::Ela(0x1C00) + hextext::Data(0x0000, hextext::Ramp(16)) +
                         hextext::Ela(0x1D00)),
         false},
        {"no Data record: an empty range", hextext::Ela(0x1D00) + hextext::EOF_RECORD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.Clear();
        Load(c.text);
        ASSERT_TRUE(engine.StageRequest(CMD_ERASE, 3, 1000));
        ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 3s));
        ASSERT_TRUE(engine.StageRequest(CMD_PROGRAM, 3, 500));
        ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 3s));
        ASSERT_TRUE(engine.StageRequest(CMD_VERIFY, 3, 1000));
        const auto answer = window.WaitFor(WM_LOADER_RESPONSE, 3s);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->wParam, CMD_VERIFY);
        // The device agrees with the tool's CRC of the range it was asked about.
        EXPECT_EQ(static_cast<uint16_t>(answer->data[0] | answer->data[1] << 8), engine.ImageCrc());
        EXPECT_EQ(engine.VerifyMatches(answer->data), c.verified);
    }
}
