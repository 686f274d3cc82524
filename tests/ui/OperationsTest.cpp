// The Qt window through a whole Write Hex File against the simulated device: the log, the
// buttons and the device after it, and the QProgressBar following the records. What the
// logic does with the operations and the engine's answers is tested over the recording
// window (tests/dialog/).
#include <QProgressBar>
#include <QPushButton>

#include <gmock/gmock.h>

#include <algorithm>

#include "dialog/Resource.h"
#include "tests/ui/DialogHarness.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Connected over the USB HID seam to a device that answers everything.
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

} // namespace
} // namespace ostrel::test
