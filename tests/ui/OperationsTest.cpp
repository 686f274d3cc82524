// Operations: Load Hex File, Write Hex File and the single requests against the simulated
// device, the engine's answers and failures, and the progress bar.
#include <QProgressBar>
#include <QPushButton>

#include <gmock/gmock.h>

#include "dialog/Resource.h"
#include "platform/Resources.h"
#include "tests/ui/DialogHarness.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Connected over the USB HID seam to a device that answers everything, unless the test
// gives it a fault plan.
class OperationsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        PlugDevice();
    }

    // Load Hex File and Write Hex File, then the wait for the verification line.
    void WriteHexFile() {
        ASSERT_NO_FATAL_FAILURE(ConnectUsb());
        ASSERT_NO_FATAL_FAILURE(LoadHexFile());
        dlg->m_btnWriteHexFile->click();
        ASSERT_TRUE(WaitUntil([this] { return dlg->m_bAutoSequence == 0; }, 30s))
            << "log: " << dlg->m_strLog;
    }

    // The lines after those of the connection and the loading.
    std::vector<std::string> LinesAfterLoad() const {
        std::vector<std::string> lines = LogLines(*dlg);
        const auto loaded = std::find(lines.begin(), lines.end(), HEX_LOADED);
        return {loaded == lines.end() ? lines.end() : loaded + 1, lines.end()};
    }
};

TEST_F(OperationsTest, LoadHexFileEnablesProgramAndWrite) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    dlg->m_btnLoadHexFile->click();
    EXPECT_EQ(LogLines(*dlg).back(), HEX_LOADED);
    EXPECT_THAT(EnabledOperationIds(*dlg), ElementsAre(IDC_PROGRAM, IDC_LOAD_HEX_FILE, IDC_ERASE,
                                                       IDC_WRITE_HEX_FILE, IDC_BOOTLOADER_VER));
}

TEST_F(OperationsTest, LoadHexFileWithAnEmptyFirmwareTextFailsAndEnablesNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    static const uint8_t nothing[1] = {};
    dlg->m_engine.m_image.SetFirmwareSource(ResourceView{nothing, 0});
    dlg->m_btnLoadHexFile->click();
    dlg->m_engine.m_image.SetFirmwareSource(std::nullopt);
    EXPECT_EQ(LogLines(*dlg).back(), "Hex file loading failed");
    EXPECT_THAT(EnabledOperationIds(*dlg),
                ElementsAre(IDC_LOAD_HEX_FILE, IDC_ERASE, IDC_BOOTLOADER_VER));
}

TEST_F(OperationsTest, WriteHexFileErasesProgramsAndVerifies) {
    ASSERT_NO_FATAL_FAILURE(WriteHexFile());
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(FLASH_ERASED, PROGRAMMING_COMPLETED, VERIFY_OK));
    // Only the hidden Verify and Run Application are usable: the visible window offers
    // Disconnect alone.
    EXPECT_THAT(EnabledOperationIds(*dlg), ElementsAre(IDC_VERIFY, IDC_RUN_APPLICATION));
    EXPECT_EQ(dlg->m_btnConnect->text().toStdString(), "Disconnect");
    EXPECT_EQ(device.EraseCount(), 1u);
    EXPECT_EQ(FramesReceived(CMD_VERIFY), 1u);
    EXPECT_GT(device.ProgramFrameCount(), 0u);
    EXPECT_EQ(device.RecordErrorCount(), 0u);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

TEST_F(OperationsTest, VerificationFailsWhenTheFlashDiffers) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::corrupt_before_verify, 0}});
    ASSERT_NO_FATAL_FAILURE(WriteHexFile());
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(FLASH_ERASED, PROGRAMMING_COMPLETED, VERIFY_FAILED));
    EXPECT_THAT(EnabledOperationIds(*dlg), ElementsAre(IDC_VERIFY, IDC_RUN_APPLICATION));
    EXPECT_EQ(dlg->m_bConnected, 1);
}

TEST_F(OperationsTest, SequenceResendsALostProgramFrameAfterHalfASecond) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::drop_program_frame, 1}});
    ASSERT_NO_FATAL_FAILURE(WriteHexFile());
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(FLASH_ERASED, PROGRAMMING_COMPLETED, VERIFY_OK));
    std::vector<sim::Clock::time_point> programFrames;
    for (const sim::LogEntry& entry : device.Log()) {
        if (entry.direction == sim::LogEntry::Direction::received && entry.crcOk &&
            entry.payload.at(0) == CMD_PROGRAM)
            programFrames.push_back(entry.time);
    }
    ASSERT_GE(programFrames.size(), 2u);
    const auto gap = programFrames[1] - programFrames[0];
    EXPECT_GT(gap, 500ms);
    EXPECT_LT(gap, 2000ms) << "the Program button's 5000 ms would be far longer";
}

TEST_F(OperationsTest, UnansweredEraseEndsTheSequenceWithOneLine) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::drop_replies, 3, CMD_ERASE}});
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    dlg->m_btnWriteHexFile->click();
    EXPECT_EQ(dlg->m_bAutoSequence, 1);
    ASSERT_TRUE(WaitForLogLine(NO_RESPONSE, 15s));
    PumpEvents(300ms);
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(NO_RESPONSE));
    EXPECT_EQ(FramesReceived(CMD_ERASE), 3u);
    EXPECT_EQ(FramesReceived(CMD_PROGRAM), 0u);
    EXPECT_EQ(dlg->m_bAutoSequence, 0);
    EXPECT_THAT(EnabledOperationIds(*dlg), IsEmpty());
    EXPECT_EQ(dlg->m_btnConnect->text().toStdString(), "Disconnect");
}

TEST_F(OperationsTest, RunApplicationLogsItsLineAndChangesNoButton) {
    ASSERT_NO_FATAL_FAILURE(WriteHexFile());
    const std::vector<int> enabled = EnabledOperationIds(*dlg);
    const std::string before = dlg->m_strLog;
    dlg->m_btnRunApplication->click();
    EXPECT_EQ(dlg->m_strLog, before + "\nCommand issued to run application\r\n");
    EXPECT_EQ(LogLines(*dlg).back(), RUN_APPLICATION);
    ASSERT_TRUE(WaitUntil([this] { return device.AppStarted(); }, 2s));
    // No message follows the request.
    PumpEvents(300ms);
    EXPECT_EQ(dlg->m_strLog, before + "\nCommand issued to run application\r\n");
    EXPECT_EQ(EnabledOperationIds(*dlg), enabled);
}

TEST_F(OperationsTest, ProgramAloneWaitsFiveSecondsPerTryAndDoesNotVerify) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    dlg->m_btnProgram->click();
    EXPECT_THAT(EnabledOperationIds(*dlg), IsEmpty());
    ASSERT_TRUE(WaitForLogLine(PROGRAMMING_COMPLETED, 30s));
    PumpEvents(300ms);
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(PROGRAMMING_COMPLETED));
    EXPECT_EQ(FramesReceived(CMD_VERIFY), 0u);
    EXPECT_EQ(FramesReceived(CMD_ERASE), 0u);
    // The engine is idle now, still holding the tries and time-out of the last frame.
    EXPECT_EQ(dlg->m_engine.m_timeoutMs, 5000);
    EXPECT_EQ(dlg->m_engine.m_maxTries, 3);
    EXPECT_THAT(EnabledOperationIds(*dlg), ElementsAre(IDC_VERIFY, IDC_RUN_APPLICATION));
}

TEST_F(OperationsTest, EraseAloneOnlyLogsAndLeavesTheButtonsDisabled) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    dlg->m_btnErase->click();
    ASSERT_TRUE(WaitForLogLine(FLASH_ERASED, 5s));
    PumpEvents(300ms);
    EXPECT_EQ(LogLines(*dlg).back(), FLASH_ERASED);
    EXPECT_EQ(FramesReceived(CMD_PROGRAM), 0u);
    EXPECT_THAT(EnabledOperationIds(*dlg), IsEmpty());
}

TEST_F(OperationsTest, ProgressTimerMovesTheBarOnlyForItsOwnId) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    // The version request is over: all its 30 tries count as used.
    ASSERT_TRUE(WaitUntil([this] { return dlg->m_progress->maximum() == 30; }, 2s));
    EXPECT_EQ(dlg->m_progress->value(), 30);

    dlg->m_progress->setRange(0, 77);
    dlg->m_progress->setValue(5);
    for (uintptr_t id : {0u, 1u, 3u, 300u}) {
        dlg->OnTimer(id);
        EXPECT_EQ(dlg->m_progress->maximum(), 77) << "timer " << id;
        EXPECT_EQ(dlg->m_progress->value(), 5) << "timer " << id;
    }
    dlg->OnTimer(IDT_PROGRESS);
    EXPECT_EQ(dlg->m_progress->maximum(), 30);
    EXPECT_EQ(dlg->m_progress->value(), 30);
}

TEST_F(OperationsTest, ProgressFollowsTheRecordsWhileProgramming) {
    // A device that takes 10 ms per frame keeps the programming going for a few timer ticks.
    sim::TimingModel timing;
    timing.enabled = true;
    timing.eraseTime = std::chrono::milliseconds(10);
    timing.programFrameTime = std::chrono::milliseconds(10);
    device.SetTiming(timing);
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    const int lines = static_cast<int>(dlg->m_engine.m_image.m_lineCount.load());
    dlg->m_btnWriteHexFile->click();
    std::vector<int> positions;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (dlg->m_progress->maximum() == lines &&
                (positions.empty() || positions.back() != dlg->m_progress->value()))
                positions.push_back(dlg->m_progress->value());
            return dlg->m_bAutoSequence == 0;
        },
        30s));
    EXPECT_EQ(LogLines(*dlg).back(), VERIFY_OK);
    ASSERT_GE(positions.size(), 2u) << "the bar moved with the records";
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LE(positions.back(), lines);
}

// ---- the engine's messages, delivered as the message map delivers them ----------------

TEST_F(OperationsTest, NoResponseLogsOnlyForCommandsOneToFour) {
    const struct {
        uintptr_t command;
        bool logs;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {5, false}, {6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        dlg->ClearLog();
        dlg->m_bAutoSequence = 1;
        dlg->EnableOperationButtons(true);
        PostedMessage message;
        message.message = WM_LOADER_NO_RESPONSE;
        message.wParam = c.command;
        EXPECT_EQ(dlg->SendMessage(message), 1);
        EXPECT_EQ(dlg->m_bAutoSequence, 0);
        if (c.logs)
            EXPECT_THAT(LogLines(*dlg), ElementsAre(NO_RESPONSE));
        else
            EXPECT_THAT(LogLines(*dlg), IsEmpty());
        // Not connected: whatever the message, the buttons end disabled.
        EXPECT_THAT(EnabledOperationIds(*dlg), IsEmpty());
    }
}

TEST_F(OperationsTest, VerifyResultReadsTheDevicesCrcLowByteFirst) {
    ASSERT_TRUE(dlg->m_engine.LoadFirmware());
    const uint16_t crc = dlg->m_engine.ImageCrc();
    ASSERT_NE(crc >> 8, crc & 0xFF) << "a CRC whose bytes differ tells the orders apart";
    const uint8_t lowFirst[2] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
    const uint8_t highFirst[2] = {lowFirst[1], lowFirst[0]};
    dlg->m_bAutoSequence = 1;
    EXPECT_EQ(dlg->OnLoaderResponse(CMD_VERIFY, lowFirst), 1);
    EXPECT_EQ(dlg->m_bAutoSequence, 0);
    EXPECT_EQ(dlg->OnLoaderResponse(CMD_VERIFY, highFirst), 1);
    EXPECT_THAT(LogLines(*dlg), ElementsAre(VERIFY_OK, VERIFY_FAILED));
}

TEST_F(OperationsTest, AnswersWhileNotConnectedLeaveTheButtonsDisabled) {
    const uint8_t data[2] = {0xAA, 0x55};
    const char* verifyLine = dlg->m_engine.ImageCrc() == 0x55AA ? VERIFY_OK : VERIFY_FAILED;
    const struct {
        uintptr_t command;
        std::vector<std::string> lines;
    } cases[] = {
        {CMD_ERASE, {FLASH_ERASED}},
        {CMD_PROGRAM, {PROGRAMMING_COMPLETED}},
        {CMD_VERIFY, {verifyLine}},
        {9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        dlg->ClearLog();
        dlg->EnableOperationButtons(true);
        EXPECT_EQ(dlg->OnLoaderResponse(c.command, data), 1);
        EXPECT_EQ(LogLines(*dlg), c.lines);
        EXPECT_THAT(EnabledOperationIds(*dlg), IsEmpty());
    }
}

TEST_F(OperationsTest, EraseAnswerWithoutSequenceStagesNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    const std::size_t framesBefore = device.Log().size();
    const uint8_t data[2] = {};
    dlg->OnLoaderResponse(CMD_ERASE, data);
    PumpEvents(300ms);
    EXPECT_EQ(LogLines(*dlg).back(), FLASH_ERASED);
    EXPECT_EQ(device.Log().size(), framesBefore);
    EXPECT_THAT(EnabledOperationIds(*dlg),
                ElementsAre(IDC_LOAD_HEX_FILE, IDC_ERASE, IDC_BOOTLOADER_VER));
}

} // namespace
} // namespace ostrel::test
