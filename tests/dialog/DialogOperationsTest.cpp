// Operations over the recording window: Load Hex File, Write Hex File and the single requests
// against the simulated device behind the USB HID seam, the engine's answers and failures,
// and the progress bar.
#include <gmock/gmock.h>

#include <algorithm>

#include "dialog/Resource.h"
#include "platform/Resources.h"
#include "tests/dialog/DialogLogicHarness.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Connected over the USB HID seam to a device that answers everything, unless the test
// gives it a fault plan.
class DialogOperationsTest : public DialogLogicTest {
protected:
    void SetUp() override {
        DialogLogicTest::SetUp();
        PlugDevice();
    }

    // Load Hex File and Write Hex File, then the wait for the end of the sequence.
    void WriteHexFile() {
        ASSERT_NO_FATAL_FAILURE(ConnectUsb());
        ASSERT_NO_FATAL_FAILURE(LoadHexFile());
        Click(IDC_WRITE_HEX_FILE);
        ASSERT_TRUE(WaitUntil([this] { return dlg->m_bAutoSequence == 0; }, 30s))
            << "log: " << dlg->m_strLog;
    }

    // The lines after those of the connection and the loading.
    std::vector<std::string> LinesAfterLoad() const {
        std::vector<std::string> lines = window.LogLines();
        const auto loaded = std::find(lines.begin(), lines.end(), HEX_LOADED);
        return {loaded == lines.end() ? lines.end() : loaded + 1, lines.end()};
    }
};

TEST_F(DialogOperationsTest, LoadHexFileEnablesProgramAndWrite) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    Click(IDC_LOAD_HEX_FILE);
    EXPECT_EQ(window.LogLines().back(), HEX_LOADED);
    EXPECT_THAT(window.EnabledOperationIds(), ElementsAre(IDC_PROGRAM, IDC_LOAD_HEX_FILE, IDC_ERASE,
                                                          IDC_WRITE_HEX_FILE, IDC_BOOTLOADER_VER));
}

TEST_F(DialogOperationsTest, LoadHexFileWithAnEmptyFirmwareTextFailsAndEnablesNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    static const uint8_t nothing[1] = {};
    dlg->m_engine.m_image.SetFirmwareSource(ResourceView{nothing, 0});
    Click(IDC_LOAD_HEX_FILE);
    dlg->m_engine.m_image.SetFirmwareSource(std::nullopt);
    EXPECT_EQ(window.LogLines().back(), "Hex file loading failed");
    EXPECT_THAT(window.EnabledOperationIds(),
                ElementsAre(IDC_LOAD_HEX_FILE, IDC_ERASE, IDC_BOOTLOADER_VER));
}

TEST_F(DialogOperationsTest, VerificationFailsWhenTheFlashDiffers) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::corrupt_before_verify, 0}});
    ASSERT_NO_FATAL_FAILURE(WriteHexFile());
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(FLASH_ERASED, PROGRAMMING_COMPLETED, VERIFY_FAILED));
    EXPECT_THAT(window.EnabledOperationIds(), ElementsAre(IDC_VERIFY, IDC_RUN_APPLICATION));
    EXPECT_EQ(dlg->m_bConnected, 1);
}

TEST_F(DialogOperationsTest, SequenceResendsALostProgramFrameAfterHalfASecond) {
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

TEST_F(DialogOperationsTest, UnansweredEraseEndsTheSequenceWithOneLine) {
    device.SetFaultPlan({sim::Fault{sim::FaultKind::drop_replies, 3, CMD_ERASE}});
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    Click(IDC_WRITE_HEX_FILE);
    EXPECT_EQ(dlg->m_bAutoSequence, 1);
    ASSERT_TRUE(WaitForLogLine(NO_RESPONSE, 15s));
    PumpFor(300ms);
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(NO_RESPONSE));
    EXPECT_EQ(FramesReceived(CMD_ERASE), 3u);
    EXPECT_EQ(FramesReceived(CMD_PROGRAM), 0u);
    EXPECT_EQ(dlg->m_bAutoSequence, 0);
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Disconnect");
}

TEST_F(DialogOperationsTest, RunApplicationLogsItsLineAndChangesNoButton) {
    ASSERT_NO_FATAL_FAILURE(WriteHexFile());
    const std::vector<int> enabled = window.EnabledOperationIds();
    const std::string before = dlg->m_strLog;
    Click(IDC_RUN_APPLICATION);
    EXPECT_EQ(dlg->m_strLog, before + "\nCommand issued to run application\r\n");
    EXPECT_EQ(window.LogLines().back(), RUN_APPLICATION);
    ASSERT_TRUE(WaitUntil([this] { return device.AppStarted(); }, 2s));
    // No message follows the request.
    PumpFor(300ms);
    EXPECT_EQ(dlg->m_strLog, before + "\nCommand issued to run application\r\n");
    EXPECT_EQ(window.EnabledOperationIds(), enabled);
}

TEST_F(DialogOperationsTest, ProgramAloneWaitsFiveSecondsPerTryAndDoesNotVerify) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    Click(IDC_PROGRAM);
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    ASSERT_TRUE(WaitForLogLine(PROGRAMMING_COMPLETED, 30s));
    PumpFor(300ms);
    EXPECT_THAT(LinesAfterLoad(), ElementsAre(PROGRAMMING_COMPLETED));
    EXPECT_EQ(FramesReceived(CMD_VERIFY), 0u);
    EXPECT_EQ(FramesReceived(CMD_ERASE), 0u);
    // The engine is idle now, still holding the tries and time-out of the last frame.
    EXPECT_EQ(dlg->m_engine.m_timeoutMs, 5000);
    EXPECT_EQ(dlg->m_engine.m_maxTries, 3);
    EXPECT_THAT(window.EnabledOperationIds(), ElementsAre(IDC_VERIFY, IDC_RUN_APPLICATION));
}

TEST_F(DialogOperationsTest, EraseAloneOnlyLogsAndLeavesTheButtonsDisabled) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    Click(IDC_ERASE);
    ASSERT_TRUE(WaitForLogLine(FLASH_ERASED, 5s));
    PumpFor(300ms);
    EXPECT_EQ(window.LogLines().back(), FLASH_ERASED);
    EXPECT_EQ(FramesReceived(CMD_PROGRAM), 0u);
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
}

TEST_F(DialogOperationsTest, ProgressTimerMovesTheBarOnlyForItsOwnId) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    // The version request is over: all its 30 tries count as used.
    ASSERT_TRUE(WaitUntil([this] { return window.Item(IDC_PROGRESS).maximum == 30; }, 2s));
    EXPECT_EQ(window.Item(IDC_PROGRESS).position, 30);

    window.SetProgress(IDC_PROGRESS, 77, 5);
    for (uintptr_t id : {0u, 1u, 3u, 300u}) {
        dlg->OnTimer(id);
        EXPECT_EQ(window.Item(IDC_PROGRESS).maximum, 77) << "timer " << id;
        EXPECT_EQ(window.Item(IDC_PROGRESS).position, 5) << "timer " << id;
    }
    dlg->OnTimer(IDT_PROGRESS);
    EXPECT_EQ(window.Item(IDC_PROGRESS).maximum, 30);
    EXPECT_EQ(window.Item(IDC_PROGRESS).position, 30);
}

// ---- the engine's messages, delivered as the message map delivers them ----------------

TEST_F(DialogOperationsTest, NoResponseLogsOnlyForCommandsOneToFour) {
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
        EXPECT_EQ(dlg->DeliverMessage(message), 1);
        EXPECT_EQ(dlg->m_bAutoSequence, 0);
        if (c.logs)
            EXPECT_THAT(window.LogLines(), ElementsAre(NO_RESPONSE));
        else
            EXPECT_THAT(window.LogLines(), IsEmpty());
        // Not connected: whatever the message, the buttons end disabled.
        EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    }
}

TEST_F(DialogOperationsTest, VerifyResultReadsTheDevicesCrcLowByteFirst) {
    ASSERT_TRUE(dlg->m_engine.LoadFirmware());
    const uint16_t crc = dlg->m_engine.ImageCrc();
    ASSERT_NE(crc >> 8, crc & 0xFF) << "a CRC whose bytes differ tells the orders apart";
    const uint8_t lowFirst[2] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
    const uint8_t highFirst[2] = {lowFirst[1], lowFirst[0]};
    dlg->m_bAutoSequence = 1;
    EXPECT_EQ(dlg->OnLoaderResponse(CMD_VERIFY, lowFirst), 1);
    EXPECT_EQ(dlg->m_bAutoSequence, 0);
    EXPECT_EQ(dlg->OnLoaderResponse(CMD_VERIFY, highFirst), 1);
    EXPECT_THAT(window.LogLines(), ElementsAre(VERIFY_OK, VERIFY_FAILED));
}

TEST_F(DialogOperationsTest, AnswersWhileNotConnectedLeaveTheButtonsDisabled) {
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
        EXPECT_EQ(window.LogLines(), c.lines);
        EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    }
}

TEST_F(DialogOperationsTest, EraseAnswerWithoutSequenceStagesNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    const std::size_t framesBefore = device.Log().size();
    const uint8_t data[2] = {};
    dlg->OnLoaderResponse(CMD_ERASE, data);
    PumpFor(300ms);
    EXPECT_EQ(window.LogLines().back(), FLASH_ERASED);
    EXPECT_EQ(device.Log().size(), framesBefore);
    EXPECT_THAT(window.EnabledOperationIds(),
                ElementsAre(IDC_LOAD_HEX_FILE, IDC_ERASE, IDC_BOOTLOADER_VER));
}

} // namespace
} // namespace ostrel::test
