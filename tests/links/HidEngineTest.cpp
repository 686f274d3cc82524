// The engine and its worker over the USB HID link, with the simulated bootloader behind the
// HID seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Resources.h"
#include "platform/SystemNames.h"
#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "sim/FaultPlan.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/HexText.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TickTiming.h"

namespace {

using ostrel::sim::SimHidBackend;
using ostrel::test::MessageBoxRecorder;
using ostrel::test::MessageRecorder;
using std::chrono::milliseconds;

constexpr milliseconds WAIT{10000};
constexpr uint32_t APP_BASE = 0x9D000000;

// Received frames of the device that carried the command, bad or good.
size_t FramesReceived(const ostrel::sim::Device& device, uint8_t command) {
    size_t count = 0;
    for (const auto& entry : device.Log())
        if (entry.direction == ostrel::sim::LogEntry::Direction::received && entry.crcOk &&
            !entry.payload.empty() && entry.payload[0] == command)
            ++count;
    return count;
}

// One Intel HEX line in upper-case digits, which the reader takes as it takes lower-case ones.
std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    return hextext::Record(type, address, data, "\r\n", hextext::Digits::upper);
}

// A loaded machine: threads that keep processors busy for as long as the object lives.
class BusyThreads {
public:
    explicit BusyThreads(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyThreads() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

class HidEngineTest : public FirmwareTextTest {
protected:
    void SetUp() override { m_backend.AddDevice(m_endpoint); }
    // Not a test of the fixed stop that the engine's destructor waits.
    void TearDown() override { m_engine.StopWorkerPromptly(); }

    void Connect() {
        m_engine.OpenLink(LINK_USB_HID, 0, 0, OSTREL_USB_VID, OSTREL_USB_PID, 0, 0, &m_window);
        ASSERT_TRUE(m_engine.IsLinkOpen(LINK_USB_HID));
        ASSERT_TRUE(m_engine.StartWorker(&m_window));
    }

    // Waits for the engine's answer to the request staged last; a no-response fails the test.
    PostedMessage Answer(uint8_t command) {
        const auto answer = m_window.WaitFor(
            [](const PostedMessage& m) {
                return m.message == WM_LOADER_RESPONSE || m.message == WM_LOADER_NO_RESPONSE;
            },
            WAIT);
        EXPECT_TRUE(answer.has_value()) << "no answer to command " << int(command);
        if (!answer)
            return PostedMessage{};
        EXPECT_EQ(answer->message, WM_LOADER_RESPONSE) << "command " << int(command);
        EXPECT_EQ(answer->wParam, command);
        return *answer;
    }

    // Write Hex File: erase, program, verify, each staged when the one before was answered.
    // Returns the device's CRC of the verification range.
    uint16_t WriteFirmware() {
        Connect();
        if (HasFatalFailure())
            return 0;
        EXPECT_TRUE(Load(m_engine));
        EXPECT_TRUE(m_engine.StageRequest(CMD_ERASE, 3, 5000));
        Answer(CMD_ERASE);
        EXPECT_TRUE(m_engine.StageRequest(CMD_PROGRAM, 3, 500));
        Answer(CMD_PROGRAM);
        EXPECT_TRUE(m_engine.StageRequest(CMD_VERIFY, 3, 5000));
        const PostedMessage verify = Answer(CMD_VERIFY);
        m_engine.StopWorkerPromptly();
        m_engine.CloseLink();
        EXPECT_EQ(m_window.Count(WM_LOADER_NO_RESPONSE), 0u);
        EXPECT_GE(verify.dataLength, 2);
        return static_cast<uint16_t>(verify.data[0] | verify.data[1] << 8);
    }

    ostrel::sim::Device m_device;
    ostrel::sim::HidEndpoint m_endpoint{m_device, "/dev/hidraw4"};
    SimHidBackend m_backend;
    MessageRecorder m_window;
    MessageBoxRecorder m_boxes;
    // Last, so that it is destroyed first: its worker and link use everything above.
    CLoaderEngine m_engine{EngineServices::WithHidBackend(&m_backend)};
};

TEST_F(HidEngineTest, VersionRequestIsAnsweredOverUsbHid) {
    m_device.SetVersion(4, 9);
    Connect();
    ASSERT_TRUE(m_engine.StageRequest(CMD_BOOTLOADER_VER, 30, 200));

    const PostedMessage answer = Answer(CMD_BOOTLOADER_VER);
    ASSERT_GE(answer.dataLength, 2);
    EXPECT_EQ(answer.data[0], 4);
    EXPECT_EQ(answer.data[1], 9);

    m_engine.StopWorkerPromptly();
    m_engine.CloseLink();
    // Answered at the first try: the device saw one request and the window one message.
    EXPECT_EQ(FramesReceived(m_device, CMD_BOOTLOADER_VER), 1u);
    EXPECT_EQ(m_window.Count(WM_LOADER_RESPONSE), 1u);
    EXPECT_EQ(m_window.Count(WM_LOADER_NO_RESPONSE), 0u);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(m_backend.OpenHandles(), 0);
}

TEST_F(HidEngineTest, FirmwareIsErasedProgrammedAndVerifiedOverUsbHid) {
    // 12 data records of 16 bytes between an address record and the end record: 14 records,
    // two program frames (11 and 3), each several reports long.
    std::vector<uint8_t> expected;
    std::string text = HexLine(0x04, 0, {0x1D, 0x00});
    for (uint16_t r = 0; r < 12; ++r) {
        std::vector<uint8_t> data(16);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(r * 16 + i * 7 + 1);
        text += HexLine(0x00, static_cast<uint16_t>(r * 16), data);
        expected.insert(expected.end(), data.begin(), data.end());
    }
    text += HexLine(0x01, 0, {});
    UseText(text);

    const uint16_t deviceCrc = WriteFirmware();

    EXPECT_EQ(deviceCrc, m_engine.ImageCrc());
    EXPECT_EQ(deviceCrc, m_device.FlashCrc(APP_BASE, static_cast<uint32_t>(expected.size())));
    EXPECT_EQ(m_device.ReadFlash(APP_BASE, expected.size()), expected);
    EXPECT_EQ(m_device.EraseCount(), 1u);
    EXPECT_EQ(m_device.ProgramFrameCount(), 2u);
    EXPECT_EQ(m_device.RecordErrorCount(), 0u);
}

TEST_F(HidEngineTest, BuiltInFirmwareIsWrittenAndVerifiedOverUsbHid) {
    const ResourceView firmware = FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
    ASSERT_GT(firmware.size, 0u) << "the build carries no firmware text";
    uint32_t lines = 0;
    for (uint32_t i = 0; i < firmware.size; ++i)
        lines += firmware.data[i] == '\n' ? 1 : 0;

    const uint16_t deviceCrc = WriteFirmware();

    EXPECT_EQ(deviceCrc, m_engine.ImageCrc());
    // Every line is a record, eleven to a frame.
    EXPECT_EQ(m_device.ProgramFrameCount(), (lines + 10) / 11);
    EXPECT_EQ(m_device.RecordErrorCount(), 0u);
}

// A device that drops the first replies gets each try once its time-out has passed, not a
// whole read later: the link's read ends when the next try falls due. The version request's
// 200 ms, which a read of 100 ms ends on its very millisecond, and a time-out that falls in the
// middle of a read; each over both of the link's reads (the one in slices, and the one a
// wake-up ends, as on Windows), on a machine with busy processors. The gaps are taken on the
// engine's own clock as each try leaves; a gap may look short by one step of that clock.
TEST_F(HidEngineTest, TriesGoOutAsTheirTimeOutEndsOnABusyMachine) {
    constexpr uint32_t DROPPED = 4;
    const long tickSlack = TickStep() - 1;
    const BusyThreads load(std::max(2u, std::thread::hardware_concurrency() / 4));
    for (const uint16_t timeoutMs : {200, 250}) {
        for (const bool wakeable : {false, true}) {
            SCOPED_TRACE(std::to_string(timeoutMs) + " ms, " +
                         (wakeable ? "read ended by the wake-up" : "read in slices"));
            m_backend.OfferWakeableRead(wakeable);
            m_device.SetFaultPlan({ostrel::sim::Fault{ostrel::sim::FaultKind::drop_replies, DROPPED,
                                                      CMD_BOOTLOADER_VER}});
            SendTicks sends;
            m_engine.SetLinkTrace(&sends);
            Connect();
            ASSERT_TRUE(m_engine.StageRequest(CMD_BOOTLOADER_VER, 30, timeoutMs));
            Answer(CMD_BOOTLOADER_VER);
            m_engine.StopWorkerPromptly();
            m_engine.CloseLink();
            m_engine.SetLinkTrace(nullptr);
            m_window.Clear();

            const std::vector<uint32_t> ticks = sends.Ticks();
            ASSERT_EQ(ticks.size(), DROPPED + 1);
            for (size_t i = 1; i < ticks.size(); ++i) {
                const long gap = static_cast<long>(ticks[i] - ticks[i - 1]);
                EXPECT_GE(gap, timeoutMs - tickSlack) << "between tries " << i << " and " << i + 1;
                EXPECT_LE(gap, timeoutMs + tickSlack + 30)
                    << "between tries " << i << " and " << i + 1 << ", tick step " << tickSlack + 1;
            }
        }
    }
}

TEST_F(HidEngineTest, UnpluggedDeviceEndsTheRequestWithNoResponse) {
    Connect();
    m_endpoint.Unplug();
    ASSERT_TRUE(m_engine.StageRequest(CMD_BOOTLOADER_VER, 3, 50));

    const auto answer = m_window.WaitFor(WM_LOADER_NO_RESPONSE, WAIT);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->wParam, CMD_BOOTLOADER_VER);
    m_engine.StopWorkerPromptly();
    EXPECT_EQ(m_window.Count(WM_LOADER_RESPONSE), 0u);
}

TEST_F(HidEngineTest, OnlyTheUsbLinkMatchesRemovedDevicePaths) {
    m_engine.OpenLink(LINK_USB_HID, 0, 0, OSTREL_USB_VID, OSTREL_USB_PID, 0, 0, &m_window);
    ASSERT_TRUE(m_engine.IsLinkOpen(LINK_USB_HID));

    struct Case {
        int32_t linkType;
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        {LINK_USB_HID, "/dev/hidraw4", true},  {LINK_USB_HID, "/DEV/HIDRAW4", true},
        {LINK_USB_HID, "/dev/hidraw5", false}, {LINK_SERIAL, "/dev/hidraw4", false},
        {LINK_UDP, "/dev/hidraw4", false},     {3, "/dev/hidraw4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_engine.IsRemovedDevice(c.linkType, c.path), c.removed)
            << "link type " << c.linkType << ", " << c.path;
    m_engine.CloseLink();
}

} // namespace
