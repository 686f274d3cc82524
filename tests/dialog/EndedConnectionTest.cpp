// What a connection leaves behind in the window's queue when it ends: answers that arrived
// while the window was busy, and a request that another one ended before its answer came.
#include <gmock/gmock.h>

#include <algorithm>
#include <thread>

#include "dialog/Resource.h"
#include "tests/dialog/DialogLogicHarness.h"

namespace ostrel::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* VERIFY_ABANDONED =
    "Verification abandoned: another request was sent before the device answered, so the device "
    "was not verified";

class EndedConnectionTest : public DialogLogicTest {
protected:
    void SetUp() override {
        DialogLogicTest::SetUp();
        PlugDevice();
    }

    // How many answers to `command` the engine has posted, handed on or not.
    std::size_t AnswersPosted(uint8_t command) const {
        std::size_t count = 0;
        for (const MessageRecorder::Entry& entry : window.Posted().Entries())
            count += entry.message.message == WM_LOADER_RESPONSE && entry.message.wParam == command;
        return count;
    }
    // Waits, handing nothing to the logic (the window is busy), until the engine has posted
    // `count` answers to `command`.
    bool WaitUntilQueued(uint8_t command, std::size_t count) {
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (AnswersPosted(command) < count) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Write Hex File up to "Programming completed", the verify's answer held back by the device.
    void WriteUpToTheVerify() {
        device.SetFaultPlan({sim::Fault{sim::FaultKind::delay_replies, 400, CMD_VERIFY}});
        ASSERT_NO_FATAL_FAILURE(ConnectUsb());
        ASSERT_NO_FATAL_FAILURE(LoadHexFile());
        Click(IDC_WRITE_HEX_FILE);
        ASSERT_TRUE(WaitForLogLine(PROGRAMMING_COMPLETED, 30s)) << dlg->m_strLog;
        ASSERT_EQ(AnswersPosted(CMD_VERIFY), 0u) << "the verify was to be outstanding";
    }
};

// Disconnect while the verify's answer waits in the queue: the device was written correctly,
// and the answer must not be judged against the firmware Disconnect released.
TEST_F(EndedConnectionTest, AVerifyAnswerQueuedAtDisconnectIsNotJudged) {
    ASSERT_NO_FATAL_FAILURE(WriteUpToTheVerify());
    ASSERT_TRUE(WaitUntilQueued(CMD_VERIFY, 1));
    Click(IDC_CONNECT);
    PumpFor(300ms);
    const std::vector<std::string> lines = window.LogLines();
    EXPECT_THAT(lines, Not(Contains(VERIFY_FAILED)));
    EXPECT_THAT(lines, Not(Contains(VERIFY_OK)));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre(PROGRAMMING_COMPLETED, DEVICE_DISCONNECTED));
}

// Bootloader Ver, then Disconnect before its answer is handled: the late answer must not turn
// the window connected again (nor empty its log) with neither link nor worker.
TEST_F(EndedConnectionTest, AVersionAnswerQueuedAtDisconnectLeavesTheWindowIdle) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    Click(IDC_BOOTLOADER_VER);
    ASSERT_TRUE(WaitUntilQueued(CMD_BOOTLOADER_VER, 2));
    Click(IDC_CONNECT);
    PumpFor(300ms);
    EXPECT_EQ(window.LogLines().back(), DEVICE_DISCONNECTED);
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Connect");
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
}

// Connect again while the first connection's answer waits: only the new connection's answer
// connects the window, after its own invitation.
TEST_F(EndedConnectionTest, AnAnswerOfTheConnectionBeforeIsNotTakenForTheNewOne) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::delay_replies, 300, CMD_BOOTLOADER_VER}});
    Click(IDC_CONNECT);
    ASSERT_TRUE(WaitUntilQueued(CMD_BOOTLOADER_VER, 1));
    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    Click(IDC_CONNECT);
    PumpFor(300ms);
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_THAT(window.LogLines(), ElementsAre(PLEASE_RESET, PLEASE_RESET));
}

// Run Application, enabled by "Programming completed", pressed while the verify is still
// outstanding: the verify ends without an answer, and the log says so.
TEST_F(EndedConnectionTest, RunApplicationOverAnOutstandingVerifySaysTheVerifyWasAbandoned) {
    ASSERT_NO_FATAL_FAILURE(WriteUpToTheVerify());
    Click(IDC_RUN_APPLICATION);
    PumpFor(800ms);
    const std::vector<std::string> lines = window.LogLines();
    EXPECT_THAT(lines, Contains(VERIFY_ABANDONED));
    EXPECT_THAT(lines, Not(Contains(VERIFY_OK)));
    EXPECT_THAT(lines, Not(Contains(VERIFY_FAILED)));
    EXPECT_EQ(dlg->m_bAutoSequence, 0);
}

} // namespace
} // namespace ostrel::test
