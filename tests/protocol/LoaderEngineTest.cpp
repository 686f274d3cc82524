// The engine with its worker against the simulated device over loopback UDP, and against a
// bare UDP socket playing the device when a test needs replies the device would not send.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "links/HidBackend.h"
#include "platform/SystemNames.h"
#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "tests/support/FrameBytes.h"
#include "tests/support/Loopback.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimDeviceOnLoopback.h"
#include "tests/support/TickTiming.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using ostrel::sim::Fault;
using ostrel::sim::FaultKind;
using ostrel::sim::LogEntry;
using ostrel::test::Ipv4;
using ostrel::test::MessageRecorder;

long Ms(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::vector<LogEntry> Received(const ostrel::sim::Device& device) {
    std::vector<LogEntry> frames;
    for (const LogEntry& entry : device.Log())
        if (entry.direction == LogEntry::Direction::received)
            frames.push_back(entry);
    return frames;
}

void OpenUdp(CLoaderEngine& engine, uint16_t port, MessageTarget* target) {
    engine.OpenLink(LINK_UDP, 0, 4, 0, 0, port, Ipv4("127.0.0.1"), target);
}

// The engine over UDP to the simulated device, worker running.
class EngineWithSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        OpenUdp(engine, endpoint.Port(), &window);
        ASSERT_TRUE(engine.IsLinkOpen(LINK_UDP));
        ASSERT_TRUE(engine.StartWorker(&window));
    }
    // The engine's destructor waits the fixed stop, which only the stop's own tests are about.
    void TearDown() override { engine.StopWorkerPromptly(); }

    ostrel::sim::Device device;
    ostrel::test::SimUdpDevice endpoint{device};
    // Both windows outlive the engine, whose worker may post until the engine is gone.
    MessageRecorder window;
    MessageRecorder otherWindow;
    CLoaderEngine engine;
};

class EngineWithScriptedDevice : public ::testing::Test {
protected:
    void SetUp() override {
        OpenUdp(engine, device.Port(), &window);
        ASSERT_TRUE(engine.StartWorker(&window));
    }
    void TearDown() override { engine.StopWorkerPromptly(); }
    ostrel::test::ScriptedUdpDevice device;
    MessageRecorder window;
    CLoaderEngine engine;
};

const Bytes VERSION_REQUEST = {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};

} // namespace

TEST_F(EngineWithSimulator, VersionRequestIsAnsweredWithTheVersionBytes) {
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 30, 200));
    const auto response = window.WaitFor(WM_LOADER_RESPONSE, 3s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->wParam, CMD_BOOTLOADER_VER);
    ASSERT_EQ(response->dataLength, 2);
    EXPECT_EQ(response->data[0], 1);
    EXPECT_EQ(response->data[1], 2);
    const auto frames = Received(device);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].raw, VERSION_REQUEST);
    int32_t position = -1;
    int32_t range = -1;
    engine.GetProgress(position, range);
    EXPECT_EQ(position, 30);
    EXPECT_EQ(range, 30);
}

// The gaps are measured on the engine's own clock, the tick count, as each try leaves: the
// device's thread, which may be woken late on a busy machine, does not date them. The engine
// reads the count before it sends and again after (for this record), when the count may have
// moved by one of its steps: a gap can look that much short, which is the clock's and not the
// engine's doing.
TEST_F(EngineWithSimulator, SilentDeviceGetsEveryTryThenOneNoResponse) {
    const long tickSlack = TickStep() - 1;
    SendTicks sends;
    engine.StopWorkerPromptly();
    engine.SetLinkTrace(&sends);
    ASSERT_TRUE(engine.StartWorker(&window));
    device.SetFaultPlan({Fault{FaultKind::silent}});
    constexpr int TRIES = 5;
    constexpr long TIMEOUT_MS = 200;
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, TRIES, TIMEOUT_MS));
    const auto failure = window.WaitFor(WM_LOADER_NO_RESPONSE, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->wParam, CMD_BOOTLOADER_VER);
    EXPECT_EQ(failure->lParam, static_cast<intptr_t>(engine.Connection()));
    EXPECT_NE(failure->lParam, 0);

    std::this_thread::sleep_for(400ms);
    engine.StopWorkerPromptly();
    engine.SetLinkTrace(nullptr);
    EXPECT_EQ(Received(device).size(), static_cast<size_t>(TRIES));
    const std::vector<uint32_t> ticks = sends.Ticks();
    ASSERT_EQ(ticks.size(), static_cast<size_t>(TRIES));
    for (size_t i = 1; i < ticks.size(); ++i) {
        const long gap = static_cast<long>(ticks[i] - ticks[i - 1]);
        EXPECT_GE(gap, TIMEOUT_MS - tickSlack)
            << "between tries " << i << " and " << i + 1 << ", tick step " << tickSlack + 1;
        EXPECT_LT(gap, TIMEOUT_MS + 300) << "between tries " << i << " and " << i + 1;
    }
    EXPECT_EQ(window.Count(WM_LOADER_NO_RESPONSE), 1u);
    EXPECT_EQ(window.Count(WM_LOADER_RESPONSE), 0u);
}

TEST_F(EngineWithSimulator, ProgressCountsTransmissionsWhileARequestRuns) {
    device.SetFaultPlan({Fault{FaultKind::silent}});
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 30, 100));
    const auto start = Clock::now();
    while (Received(device).size() < 3 && Clock::now() - start < 3s)
        std::this_thread::sleep_for(5ms);
    int32_t position = -1;
    int32_t range = -1;
    engine.GetProgress(position, range);
    // The fourth try may already be on its way.
    EXPECT_GE(position, 3);
    EXPECT_LE(position, 4);
    EXPECT_EQ(range, 30);
}

TEST_F(EngineWithSimulator, AnswerToTheSecondTryEndsTheRequest) {
    device.SetFaultPlan({Fault{FaultKind::drop_replies, 1, CMD_BOOTLOADER_VER}});
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 30, 200));
    ASSERT_TRUE(window.WaitFor(WM_LOADER_RESPONSE, 3s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Received(device).size(), 2u);
    EXPECT_EQ(window.Count(WM_LOADER_RESPONSE), 1u);
    EXPECT_EQ(window.Count(WM_LOADER_NO_RESPONSE), 0u);
}

TEST_F(EngineWithSimulator, RunApplicationGoesOutOnceAndIsNeverReported) {
    for (bool acknowledged : {false, true}) {
        device.SetAcknowledgeRun(acknowledged);
        const size_t before = Received(device).size();
        ASSERT_TRUE(engine.StageRequest(CMD_RUN_APPLICATION, 7, 500));
        std::this_thread::sleep_for(300ms);
        const auto frames = Received(device);
        ASSERT_EQ(frames.size(), before + 1) << (acknowledged ? "acknowledged" : "silent");
        EXPECT_EQ(frames.back().raw, (Bytes{0x01, 0x05, 0xA5, 0x50, 0x04}));
        EXPECT_TRUE(window.Entries().empty());
    }
    EXPECT_TRUE(device.AppStarted());
}

TEST_F(EngineWithSimulator, RequestWithNoTriesIsNeverSent) {
    EXPECT_TRUE(engine.StageRequest(CMD_ERASE, 0, 200));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Received(device).empty());
    EXPECT_TRUE(window.Entries().empty());
}

TEST_F(EngineWithSimulator, StartWorkerWhileRunningOnlyRedirectsMessages) {
    CWorkerThread* worker = engine.m_pWorker.get();
    ASSERT_TRUE(engine.StartWorker(&otherWindow));
    EXPECT_EQ(engine.m_pWorker.get(), worker);
    ASSERT_TRUE(engine.StageRequest(CMD_ERASE, 3, 1000));
    ASSERT_TRUE(otherWindow.WaitFor(WM_LOADER_RESPONSE, 3s));
    EXPECT_TRUE(window.Entries().empty());
}

// The device answers with the code of the request it answers: only such a frame ends the
// request. Any other valid frame is dropped, nothing is posted, and the resend follows.
TEST_F(EngineWithScriptedDevice, OnlyAFrameWithTheRequestsCodeEndsIt) {
    struct Case {
        uint8_t replyCode;
        bool taken;
    };
    for (const Case c : {Case{CMD_BOOTLOADER_VER, true}, Case{CMD_ERASE, false},
                         Case{CMD_RUN_APPLICATION, false}, Case{0x7F, false}}) {
        window.Clear();
        ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 2, 200));
        Bytes frame;
        ASSERT_TRUE(device.Receive(&frame, 2s));
        EXPECT_EQ(frame, VERSION_REQUEST);
        device.Reply(DeviceFrame({c.replyCode, 1, 2}));
        // Taken: no further try. Dropped: the second try follows its time-out.
        EXPECT_EQ(device.Receive(nullptr, 500ms), !c.taken) << "reply code " << int(c.replyCode);
        if (c.taken) {
            const auto response = window.WaitFor(WM_LOADER_RESPONSE, 1s);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->wParam, c.replyCode);
        } else {
            ASSERT_TRUE(window.WaitFor(WM_LOADER_NO_RESPONSE, 1s));
        }
        EXPECT_EQ(window.Entries().size(), 1u) << "reply code " << int(c.replyCode);
    }
}

TEST(LoaderEngine, StopWorkerWaitsItsFixedTimeOnlyWhenAWorkerRuns) {
    MessageRecorder window;
    CLoaderEngine engine;
    auto start = Clock::now();
    engine.StopWorker();
    EXPECT_LT(Ms(Clock::now() - start), 100);

    ASSERT_TRUE(engine.StartWorker(&window));
    start = Clock::now();
    engine.StopWorker();
    const long elapsed = Ms(Clock::now() - start);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 1800);
    EXPECT_TRUE(engine.m_workerExited);
    EXPECT_EQ(engine.m_pWorker, nullptr);
    // A stopped engine takes a new worker.
    ASSERT_TRUE(engine.StartWorker(&window));
    EXPECT_NE(engine.m_pWorker, nullptr);
    engine.StopWorkerPromptly();
}

TEST(LoaderEngine, UnknownLinkTypeOpensNothing) {
    MessageRecorder window;
    CLoaderEngine engine;
    engine.OpenLink(3, 0, 4, 0x1209, 0x4F54, 6234, Ipv4("127.0.0.1"), &window);
    EXPECT_EQ(engine.m_linkType, 3);
    for (int32_t type : {0, 1, 2, 3, -1})
        EXPECT_FALSE(engine.IsLinkOpen(type)) << "link type " << type;
    engine.CloseLink();
}

TEST(LoaderEngine, UnknownCommandsStageNothing) {
    CLoaderEngine engine;
    for (uint8_t command : {uint8_t{0}, uint8_t{6}, uint8_t{0xFF}}) {
        ASSERT_TRUE(engine.StageRequest(CMD_ERASE, 3, 100));
        EXPECT_FALSE(engine.StageRequest(command, 3, 100));
        EXPECT_EQ(engine.m_txLength, 0);
        EXPECT_EQ(engine.m_command, command);
    }
    int32_t position = -7;
    int32_t range = -7;
    engine.GetProgress(position, range);
    EXPECT_EQ(position, -7);
    EXPECT_EQ(range, -7);
}

TEST(LoaderEngine, ProgressBeforeAnyRequestWritesNothing) {
    CLoaderEngine engine;
    int32_t position = -7;
    int32_t range = -7;
    engine.GetProgress(position, range);
    EXPECT_EQ(position, -7);
    EXPECT_EQ(range, -7);
}

TEST(LoaderEngine, RunApplicationAlwaysGetsOneTryOfTenMs) {
    CLoaderEngine engine;
    ASSERT_TRUE(engine.StageRequest(CMD_RUN_APPLICATION, 7, 500));
    EXPECT_EQ(engine.m_maxTries, 1);
    EXPECT_EQ(engine.m_triesLeft, 1);
    EXPECT_EQ(engine.m_timeoutMs, 10);
}

TEST(LoaderEngine, VersionRequestOverAPseudoTerminal) {
    ostrel::sim::Device device;
    ostrel::test::SimSerialDevice endpoint(device);
    ASSERT_FALSE(endpoint.PortPath().empty()) << "no pseudo-terminal available";
    MessageRecorder window;
    CLoaderEngine engine;
    engine.OpenSerialPath(endpoint.PortPath().c_str(), 4);
    ASSERT_TRUE(engine.IsLinkOpen(LINK_SERIAL));
    ASSERT_TRUE(engine.StartWorker(&window));
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 30, 200));
    const auto response = window.WaitFor(WM_LOADER_RESPONSE, 3s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->wParam, CMD_BOOTLOADER_VER);
    EXPECT_EQ(Received(device).size(), 1u);
    engine.StopWorkerPromptly();
}

namespace {
// A USB device whose reads never come back: the one way a worker can get stuck.
class StuckHidBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override {
        HidDeviceInfo device;
        device.path = "/dev/hidraw-stuck";
        device.vendorId = 0x1209;
        device.productId = 0x4F54;
        return {device};
    }
    HidDeviceHandle* Open(const std::string&, int*) override {
        return reinterpret_cast<HidDeviceHandle*>(this);
    }
    int Write(HidDeviceHandle*, const uint8_t*, size_t length) override {
        return static_cast<int>(length);
    }
    int ReadTimeout(HidDeviceHandle*, uint8_t*, size_t, int) override {
        for (;;)
            std::this_thread::sleep_for(1h);
    }
    void Close(HidDeviceHandle*) override {}
};
} // namespace

TEST(LoaderEngine, StopWorkerEndsAWorkerStuckInALinkRead) {
    StuckHidBackend backend;
    {
        MessageRecorder window;
        EngineServices services;
        services.hidBackend = &backend;
        CLoaderEngine engine(services);
        engine.OpenLink(LINK_USB_HID, 0, 4, 0x1209, 0x4F54, 0, 0, &window);
        ASSERT_TRUE(engine.IsLinkOpen(LINK_USB_HID));
        ASSERT_TRUE(engine.StartWorker(&window));
        std::this_thread::sleep_for(50ms);
        const auto start = Clock::now();
        engine.StopWorker();
        const long elapsed = Ms(Clock::now() - start);
        EXPECT_GE(elapsed, 1000);
        EXPECT_LT(elapsed, 2000);
        EXPECT_FALSE(engine.m_workerExited);
        EXPECT_EQ(engine.m_pWorker, nullptr);
        engine.CloseLink();
    }
}

// A request staged while another is outstanding never leaves the other without an outcome: one
// that is still being tried is ended as superseded, one whose last try has already run out gets
// its failure under its own code, and the new request inherits neither.
TEST(LoaderEngine, StagingOverAnOutstandingRequestEndsItWithItsOwnOutcome) {
    MessageRecorder window;
    CLoaderEngine engine;
    engine.m_hNotifyWnd = &window;
    auto codes = [&](uint32_t message) {
        std::vector<uintptr_t> found;
        for (const MessageRecorder::Entry& entry : window.Entries())
            if (entry.message.message == message)
                found.push_back(entry.message.wParam);
        return found;
    };

    ASSERT_TRUE(engine.StageRequest(CMD_ERASE, 3, 20));
    engine.TransmitStep(); // the first try goes out (no link: nothing is written)
    ASSERT_TRUE(engine.StageRequest(CMD_VERIFY, 3, 5000));
    EXPECT_EQ(codes(WM_LOADER_SUPERSEDED), (std::vector<uintptr_t>{CMD_ERASE}));

    // The verify has not been sent yet, and is outstanding all the same.
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 1, 10));
    EXPECT_EQ(codes(WM_LOADER_SUPERSEDED), (std::vector<uintptr_t>{CMD_ERASE, CMD_VERIFY}));

    // The version request goes out at the erase's deadline, as its resend would have.
    std::this_thread::sleep_for(30ms);
    engine.TransmitStep(); // the one try
    ASSERT_EQ(engine.m_triesLeft, 0);
    engine.TransmitStep(); // the turn after it: the failure is declared, not yet posted
    ASSERT_TRUE(engine.m_noResponse);
    ASSERT_TRUE(engine.StageRequest(CMD_ERASE, 3, 5000));
    EXPECT_EQ(codes(WM_LOADER_NO_RESPONSE), (std::vector<uintptr_t>{CMD_BOOTLOADER_VER}));
    EXPECT_EQ(codes(WM_LOADER_SUPERSEDED).size(), 2u);

    // The worker's next turn finds nothing left to post for the erase.
    engine.ReceiveStep();
    EXPECT_EQ(codes(WM_LOADER_NO_RESPONSE).size(), 1u);

    // An answered request is no longer outstanding: staging after it ends nothing.
    engine.StopWorker(); // no worker runs: returns at once
    const size_t before = window.Entries().size();
    engine.TransmitStep();
    const std::vector<uint8_t> answer = DeviceFrame({CMD_ERASE});
    engine.DecodeBytes(answer.data(), static_cast<uint16_t>(answer.size()));
    engine.ReceiveStep();
    ASSERT_EQ(codes(WM_LOADER_RESPONSE), (std::vector<uintptr_t>{CMD_ERASE}));
    ASSERT_TRUE(engine.StageRequest(CMD_VERIFY, 3, 5000));
    EXPECT_EQ(window.Entries().size(), before + 1); // the erase answer alone
}
