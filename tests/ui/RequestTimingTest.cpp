// The tries and time-out that each of the window's operations gives its request, and the period
// of the progress timer: each checked where the window hands them to the engine, and the
// shortest of them on the device's own clock.
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/ui/DialogHarness.h"

namespace ostrel::test {
namespace {

class RequestTimingTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        PlugDevice();
    }
};

struct OperationCase {
    const char* name;
    QPushButton* CQuorlinDlg::*button;
    bool needsFirmware;
    uint8_t command;
    uint16_t tries;
    uint16_t timeoutMs;
};

// Each button stages its request at once, while the device stays silent to it.
TEST_F(RequestTimingTest, EachButtonStagesItsTriesAndTimeOut) {
    const OperationCase cases[] = {
        {"Erase", &CQuorlinDlg::m_btnErase, false, CMD_ERASE, 3, 5000},
        {"Verify", &CQuorlinDlg::m_btnVerify, true, CMD_VERIFY, 3, 5000},
        {"Bootloader Ver", &CQuorlinDlg::m_btnBootloaderVer, false, CMD_BOOTLOADER_VER, 50, 200},
        {"Program", &CQuorlinDlg::m_btnProgram, true, CMD_PROGRAM, 3, 5000},
        {"Write Hex File (its erase)", &CQuorlinDlg::m_btnWriteHexFile, true, CMD_ERASE, 3, 5000},
    };
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton* button = (*dlg).*c.button;
        // The buttons are hidden and may be disabled; the handler is what is checked here.
        button->setEnabled(true);
        button->click();
        EXPECT_EQ(dlg->m_engine.m_command, c.command);
        EXPECT_EQ(dlg->m_engine.m_maxTries, c.tries);
        EXPECT_EQ(dlg->m_engine.m_timeoutMs, c.timeoutMs);
        dlg->m_bAutoSequence = 0;
    }
}

// After programming completes, the sequence verifies with 3 tries of 5000 ms.
TEST_F(RequestTimingTest, TheSequencesVerifyHasItsTriesAndTimeOut) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent, 0, CMD_VERIFY}});
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    dlg->m_btnWriteHexFile->click();
    ASSERT_TRUE(WaitForLogLine(PROGRAMMING_COMPLETED, 30s)) << dlg->m_strLog;
    EXPECT_EQ(dlg->m_engine.m_command, CMD_VERIFY);
    EXPECT_EQ(dlg->m_engine.m_maxTries, 3);
    EXPECT_EQ(dlg->m_engine.m_timeoutMs, 5000);
    // On the device's clock: the second try only after the five seconds.
    ASSERT_TRUE(WaitUntil([this] { return FramesReceived(CMD_VERIFY) >= 2; }, 8s));
    std::vector<sim::LogEntry> verifies;
    for (const sim::LogEntry& entry : device.Log())
        if (entry.direction == sim::LogEntry::Direction::received && !entry.payload.empty() &&
            entry.payload[0] == CMD_VERIFY)
            verifies.push_back(entry);
    ASSERT_GE(verifies.size(), 2u);
    EXPECT_GE(verifies[1].time - verifies[0].time, 5000ms);
    EXPECT_LT(verifies[1].time - verifies[0].time, 5600ms);
}

// Bootloader Ver against a silent device: tries more than 200 ms apart on the device's clock,
// and the progress timer, started by Connect, ticks every 300 ms.
TEST_F(RequestTimingTest, BootloaderVerTriesFollowTheirTimeOutAndTheTimerItsPeriod) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    const QList<QTimer*> timers = dlg->findChildren<QTimer*>();
    bool progressTimer = false;
    for (const QTimer* timer : timers)
        progressTimer = progressTimer || (timer->isActive() && timer->interval() == 300);
    EXPECT_TRUE(progressTimer) << "no active 300 ms timer";

    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    dlg->m_btnBootloaderVer->setEnabled(true);
    dlg->m_btnBootloaderVer->click();
    ASSERT_TRUE(WaitUntil([this] { return FramesReceived(CMD_BOOTLOADER_VER) >= 4; }, 3s));
    std::vector<sim::LogEntry> tries;
    for (const sim::LogEntry& entry : device.Log())
        if (entry.direction == sim::LogEntry::Direction::received && !entry.payload.empty() &&
            entry.payload[0] == CMD_BOOTLOADER_VER)
            tries.push_back(entry);
    // The first is Connect's version request, answered; the rest are the button's.
    for (size_t i = 2; i < tries.size(); ++i) {
        EXPECT_GE(tries[i].time - tries[i - 1].time, 200ms) << "try " << i;
        EXPECT_LT(tries[i].time - tries[i - 1].time, 600ms) << "try " << i;
    }
}

} // namespace
} // namespace ostrel::test
