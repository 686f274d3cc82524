// The request's states, turn by turn: the engine's steps driven by hand on the test thread with
// the tick count held where each case needs it, so that every boundary is hit exactly; and the
// wrap of the count with the worker running. The count is moved with the offset that the
// tick count of the POSIX build takes (on Windows it is the system's own).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/SystemNames.h"
#include "platform/Tick.h"
#include "protocol/LoaderEngine.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/FrameBytes.h"
#include "tests/support/HexText.h"
#include "tests/support/Loopback.h"
#include "tests/support/MessageRecorder.h"
#include "wire/FrameCrc16.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ostrel::test::MessageRecorder;

// Runs one scenario of hand-driven steps at given tick counts on a fresh engine. Each step
// starts just after the clock's millisecond turned over and the count is checked afterwards;
// when the machine held the test up past a millisecond the whole scenario runs again, so every
// step sees exactly the count it names.
class Turns {
public:
    explicit Turns(MessageRecorder& window) : m_window(window) {}

    template <typename Scenario> void Run(Scenario scenario) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            m_window.Clear();
            engine = std::make_unique<CLoaderEngine>();
            engine->m_hNotifyWnd = &m_window;
            m_held = true;
            scenario(*this);
            if (m_held)
                return;
        }
        FAIL() << "the clock never held still for a step";
    }

    template <typename Step> void At(uint32_t tick, Step step) {
        SetTickOffsetForTest(0);
        const uint32_t before = GetTickCount();
        while (GetTickCount() == before) {
        }
        SetTickOffsetForTest(tick - GetTickCount());
        step();
        m_held = m_held && GetTickCount() == tick;
    }
    bool Held() const { return m_held; }

    std::unique_ptr<CLoaderEngine> engine;

private:
    MessageRecorder& m_window;
    bool m_held = true;
};

// Tests that need the firmware text in place of the built-in one, and the recorder.
class RequestStateTest : public FirmwareTextTest {
protected:
    void TearDown() override {
        SetTickOffsetForTest(0);
        FirmwareTextTest::TearDown();
    }

    MessageRecorder window;
    Turns turns{window};
};

} // namespace

// A resend falls due only once more than the time-out has passed: not at the deadline itself.
TEST_F(RequestStateTest, TheResendWaitsUntilStrictlyAfterTheDeadline) {
    uint16_t atDeadline = 0, afterIt = 0;
    uint32_t deadline = 0;
    turns.Run([&](Turns& t) {
        CLoaderEngine& e = *t.engine;
        e.StageRequest(CMD_BOOTLOADER_VER, 3, 200);
        t.At(5000, [&] { e.TransmitStep(); });
        t.At(5200, [&] { e.TransmitStep(); });
        atDeadline = e.m_triesLeft;
        t.At(5201, [&] { e.TransmitStep(); });
        afterIt = e.m_triesLeft;
        deadline = e.m_txDeadline;
    });
    EXPECT_EQ(atDeadline, 2) << "resent at the deadline";
    EXPECT_EQ(afterIt, 1);
    EXPECT_EQ(deadline, 5401u);
}

// The last try gets no time-out of its own: the next turn declares the failure at once, and
// the turn after that reports it.
TEST_F(RequestStateTest, TheLastTryIsFollowedAtOnceByTheFailure) {
    bool declared = false;
    turns.Run([&](Turns& t) {
        CLoaderEngine& e = *t.engine;
        e.StageRequest(CMD_ERASE, 1, 5000);
        t.At(1000, [&] { e.TransmitStep(); });
        t.At(1001, [&] { e.TransmitStep(); });
        declared = e.m_noResponse && e.m_txState == 0;
        e.ReceiveStep();
    });
    EXPECT_TRUE(declared);
    ASSERT_EQ(window.Entries().size(), 1u);
    EXPECT_EQ(window.Entries()[0].message.message, WM_LOADER_NO_RESPONSE);
    EXPECT_EQ(window.Entries()[0].message.wParam, CMD_ERASE);
}

// Staging while a transmission is out keeps it out with its deadline: the new request goes out
// when the old deadline has passed, as its resend would have.
TEST_F(RequestStateTest, StagingWhileWaitingKeepsTheOutstandingDeadline) {
    int32_t state = -1;
    uint16_t beforeDeadline = 0, afterIt = 0;
    uint32_t deadline = 0;
    turns.Run([&](Turns& t) {
        CLoaderEngine& e = *t.engine;
        e.StageRequest(CMD_BOOTLOADER_VER, 30, 200);
        t.At(7000, [&] { e.TransmitStep(); });
        e.StageRequest(CMD_ERASE, 3, 5000);
        state = e.m_txState;
        t.At(7100, [&] { e.TransmitStep(); });
        beforeDeadline = e.m_triesLeft;
        t.At(7201, [&] { e.TransmitStep(); });
        afterIt = e.m_triesLeft;
        deadline = e.m_txDeadline;
    });
    EXPECT_EQ(state, 1);
    EXPECT_EQ(beforeDeadline, 3) << "the new request went out before the old deadline";
    EXPECT_EQ(afterIt, 2);
    EXPECT_EQ(deadline, 12201u);
}

// Staging after a failure was declared still reports the failure, under the code of the
// request that failed (never under the new one's, which has not even been sent), and the new
// request goes out.
TEST_F(RequestStateTest, StagingAfterADeclaredFailureStillReportsIt) {
    bool pending = false;
    uint16_t afterSend = 0;
    turns.Run([&](Turns& t) {
        CLoaderEngine& e = *t.engine;
        e.StageRequest(CMD_BOOTLOADER_VER, 1, 200);
        t.At(100, [&] { e.TransmitStep(); });
        t.At(101, [&] { e.TransmitStep(); });
        pending = e.m_noResponse;
        e.StageRequest(CMD_ERASE, 3, 5000);
        e.ReceiveStep();
        t.At(102, [&] { e.TransmitStep(); });
        afterSend = e.m_triesLeft;
    });
    EXPECT_TRUE(pending);
    ASSERT_EQ(window.Entries().size(), 1u);
    EXPECT_EQ(window.Entries()[0].message.message, WM_LOADER_NO_RESPONSE);
    EXPECT_EQ(window.Entries()[0].message.wParam, CMD_BOOTLOADER_VER);
    EXPECT_EQ(afterSend, 2);
}

TEST(TickCountWrap, DoesNotChangeWhenTheResendFalls) {
    using Clock = std::chrono::steady_clock;
    ostrel::test::ScriptedUdpDevice device;
    MessageRecorder window;
    CLoaderEngine engine;
    engine.OpenLink(LINK_UDP, 0, 4, 0, 0, device.Port(), ostrel::test::Ipv4("127.0.0.1"), &window);
    ASSERT_TRUE(engine.StartWorker(&window));
    // The count passes zero 50 ms after the first transmission, before its deadline.
    const uint32_t now = GetTickCount();
    SetTickOffsetForTest(0u - now - 50u);
    constexpr long TIMEOUT_MS = 300;
    ASSERT_TRUE(engine.StageRequest(CMD_BOOTLOADER_VER, 2, TIMEOUT_MS));
    EXPECT_TRUE(device.Receive(nullptr, std::chrono::seconds(2)));
    const auto first = Clock::now();
    EXPECT_TRUE(device.Receive(nullptr, std::chrono::seconds(2)));
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
    SetTickOffsetForTest(0);
    EXPECT_GE(gap, TIMEOUT_MS - 5);
    EXPECT_LT(gap, TIMEOUT_MS + 400);
    engine.StopWorkerPromptly();
}
