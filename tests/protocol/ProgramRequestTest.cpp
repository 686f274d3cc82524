// Program and verify requests: records streamed frame by frame to the simulated device,
// frames that end cleanly, records too long for one frame, and the verify payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "firmware/HexFileCheck.h"
#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/HexText.h"
#include "tests/support/Loopback.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimDeviceOnLoopback.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using ostrel::sim::Fault;
using ostrel::sim::FaultKind;
using ostrel::sim::LogEntry;
using ostrel::test::MessageRecorder;

// The payloads of the program frames the device received, in order.
std::vector<Bytes> ProgramFrames(const ostrel::sim::Device& device) {
    std::vector<Bytes> frames;
    for (const LogEntry& entry : device.Log())
        if (entry.direction == LogEntry::Direction::received && !entry.payload.empty() &&
            entry.payload[0] == CMD_PROGRAM)
            frames.push_back(entry.payload);
    return frames;
}

// The bytes a record line spells, as the reader hands them out.
Bytes RecordBytes(const std::string& line) {
    Bytes bytes;
    for (size_t i = 1; i + 1 < line.size() && line[i] != '\r'; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A text of n record lines: an address record, then Data records, then End Of File.
std::vector<std::string> RecordLines(size_t count, size_t dataBytes = 16) {
    std::vector<std::string> lines{hextext::Ela(0x1D00)};
    for (size_t i = 0; lines.size() + 1 < count; ++i)
        lines.push_back(hextext::Data(static_cast<uint16_t>(0x5000 + i * dataBytes),
                                      hextext::Ramp(dataBytes, static_cast<uint8_t>(i))));
    lines.push_back(hextext::EOF_RECORD);
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

class ProgramRequestTest : public FirmwareTextTest {
protected:
    void Start() {
        engine.OpenLink(LINK_UDP, 0, 4, 0, 0, endpoint.Port(), ostrel::test::Ipv4("127.0.0.1"),
                        &window);
        ASSERT_TRUE(engine.StartWorker(&window));
    }
    // Not a test of the fixed stop that the engine's destructor waits.
    void TearDown() override { engine.StopWorkerPromptly(); }
    // Loads the lines as the firmware and programs them with the window's first request.
    void Program(const std::vector<std::string>& lines, uint16_t tries = 3) {
        UseText(Join(lines));
        ASSERT_TRUE(Load(engine));
        Start();
        ASSERT_TRUE(engine.StageRequest(CMD_PROGRAM, tries, 500));
    }
    // The records the frames carried, split by their own byte counts.
    static std::vector<Bytes> RecordsIn(const std::vector<Bytes>& frames) {
        std::vector<Bytes> records;
        for (const Bytes& frame : frames) {
            size_t at = 1;
            while (at < frame.size()) {
                const size_t length = frame[at] + 5u;
                records.emplace_back(frame.begin() + at, frame.begin() + at + length);
                at += length;
            }
        }
        return records;
    }

    ostrel::sim::Device device;
    ostrel::test::SimUdpDevice endpoint{device};
    MessageRecorder window;
    CLoaderEngine engine;
};

} // namespace

TEST_F(ProgramRequestTest, RecordCountsAroundAFrameBoundaryEndWithoutAnEmptyFrame) {
    struct Case {
        size_t records;
        size_t frames;
    };
    for (const Case c : {Case{22, 2}, Case{23, 3}, Case{21, 2}, Case{2, 1}}) {
        ostrel::sim::Device fresh;
        ostrel::test::SimUdpDevice freshEndpoint{fresh};
        MessageRecorder freshWindow;
        CLoaderEngine freshEngine;
        const auto lines = RecordLines(c.records);
        UseText(Join(lines));
        ASSERT_TRUE(Load(freshEngine));
        freshEngine.OpenLink(LINK_UDP, 0, 4, 0, 0, freshEndpoint.Port(),
                             ostrel::test::Ipv4("127.0.0.1"), &freshWindow);
        ASSERT_TRUE(freshEngine.StartWorker(&freshWindow));
        ASSERT_TRUE(freshEngine.StageRequest(CMD_PROGRAM, 3, 500));
        const auto done = freshWindow.WaitFor(WM_LOADER_RESPONSE, 5s);
        ASSERT_TRUE(done) << c.records << " records";
        EXPECT_EQ(done->wParam, CMD_PROGRAM);

        const auto frames = ProgramFrames(fresh);
        EXPECT_EQ(frames.size(), c.frames) << c.records << " records";
        const auto records = RecordsIn(frames);
        ASSERT_EQ(records.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(records[i], RecordBytes(lines[i])) << "record " << i;
        int32_t position = -1;
        int32_t range = -1;
        freshEngine.GetProgress(position, range);
        EXPECT_EQ(position, static_cast<int32_t>(c.records));
        EXPECT_EQ(range, static_cast<int32_t>(c.records));
        EXPECT_EQ(freshWindow.Count(WM_LOADER_RESPONSE), 1u);
        freshEngine.StopWorkerPromptly();
    }
}

TEST_F(ProgramRequestTest, RecordsTooLongForOneFrameOpenTheNext) {
    // Records of 200 data bytes: 205 bytes each, so only two fit a frame that must frame
    // into 1000 bytes whatever its contents.
    const auto lines = RecordLines(8, 200);
    Program(lines);
    ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 5s));
    const auto frames = ProgramFrames(device);
    for (const Bytes& frame : frames)
        EXPECT_LE(frame.size(), MAX_FRAMED_PAYLOAD);
    const auto records = RecordsIn(frames);
    ASSERT_EQ(records.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(records[i], RecordBytes(lines[i])) << "record " << i;
    EXPECT_EQ(device.RecordErrorCount(), 0u);
}

// ostrel-flash info counts the frames with the hex file check; the engine sends them. For
// every width of record both must come to the same frames: wide records fill a frame's bytes
// before its eleven lines.
TEST_F(ProgramRequestTest, TheCheckerCountsTheFramesTheEngineSends) {
    struct Case {
        size_t lines;
        size_t dataBytes;
        size_t frames;
    };
    // 48 data bytes make 53-byte records: nine fill a frame, so 32 lines take four frames
    // where eleven lines a frame would give three.
    for (const Case c : {Case{32, 48, 4}, Case{23, 16, 3}, Case{12, 100, 3}, Case{40, 121, 13}}) {
        ostrel::sim::Device fresh;
        ostrel::test::SimUdpDevice freshEndpoint{fresh};
        MessageRecorder freshWindow;
        CLoaderEngine freshEngine;
        const std::string text = Join(RecordLines(c.lines, c.dataBytes));
        const HexSummary summary =
            CheckHexText(reinterpret_cast<const uint8_t*>(text.data()), text.size()).summary;
        UseText(text);
        ASSERT_TRUE(Load(freshEngine));
        freshEngine.OpenLink(LINK_UDP, 0, 4, 0, 0, freshEndpoint.Port(),
                             ostrel::test::Ipv4("127.0.0.1"), &freshWindow);
        ASSERT_TRUE(freshEngine.StartWorker(&freshWindow));
        ASSERT_TRUE(freshEngine.StageRequest(CMD_PROGRAM, 3, 500));
        ASSERT_TRUE(freshWindow.WaitFor(WM_LOADER_RESPONSE, 5s)) << c.dataBytes << " bytes";

        const auto frames = ProgramFrames(fresh);
        EXPECT_EQ(frames.size(), c.frames) << c.dataBytes << "-byte records";
        EXPECT_EQ(summary.frames, frames.size()) << c.dataBytes << "-byte records";
        size_t largest = 0;
        for (const Bytes& frame : frames)
            largest = std::max(largest, frame.size());
        EXPECT_EQ(summary.largestPayload, largest) << c.dataBytes << "-byte records";
        freshEngine.StopWorkerPromptly();
    }
}

TEST_F(ProgramRequestTest, NoTextHeldStagesNothing) {
    Start();
    EXPECT_FALSE(engine.StageRequest(CMD_PROGRAM, 3, 500));
    EXPECT_EQ(engine.m_txLength, 0);
    EXPECT_EQ(engine.m_command, CMD_PROGRAM);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(device.Log().empty());
    EXPECT_TRUE(window.Entries().empty());
}

TEST_F(ProgramRequestTest, NewRequestAfterAnInterruptedOneStartsAtTheFirstRecord) {
    // The second frame goes unanswered: programming stops with a no-response message.
    device.SetFaultPlan({Fault{FaultKind::drop_program_frame, 2}});
    const auto lines = RecordLines(40);
    Program(lines, 1);
    const auto failure = window.WaitFor(WM_LOADER_NO_RESPONSE, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->wParam, CMD_PROGRAM);

    ASSERT_TRUE(engine.StageRequest(CMD_PROGRAM, 3, 500));
    ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 5s));
    const auto frames = ProgramFrames(device);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[2], frames[0]) << "the restart begins with the first frame again";
}

TEST_F(ProgramRequestTest, LostAcknowledgementIsAnsweredByTheSameFrame) {
    device.SetFaultPlan({Fault{FaultKind::drop_program_frame, 2}});
    Program(RecordLines(30));
    ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 5s));
    const auto frames = ProgramFrames(device);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2], frames[1]);
    EXPECT_NE(frames[3], frames[1]);
}

TEST_F(ProgramRequestTest, VerifyPayloadCarriesTheBuiltInRangeAndCrc) {
    ASSERT_TRUE(engine.LoadFirmware()); // the built-in text
    ASSERT_TRUE(engine.StageRequest(CMD_VERIFY, 3, 5000));
    const uint16_t crc = engine.ImageCrc();
    const Bytes expected{0x04,
                         0x80,
                         0x51,
                         0x00,
                         0x9D,
                         0x4C,
                         0xAE,
                         0x00,
                         0x00,
                         static_cast<uint8_t>(crc & 0xFF),
                         static_cast<uint8_t>(crc >> 8)};
    EXPECT_EQ(Bytes(engine.m_payload, engine.m_payload + 11), expected);
    ASSERT_GE(engine.m_txLength, 3);
    EXPECT_EQ(Bytes(engine.m_txFrame, engine.m_txFrame + 3), (Bytes{0x01, 0x10, 0x04}));
    EXPECT_EQ(engine.ImageCrc(), crc);
}
