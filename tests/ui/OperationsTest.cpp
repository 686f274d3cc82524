// The Qt window's progress bar through a whole Write Hex File against the simulated device:
// the QProgressBar follows the records. What the logic does with the operations and the
// engine's answers is tested over the recording window (tests/dialog/), the whole write's
// success path in tests/dialog/WholeUpdateTest.cpp.
#include <QProgressBar>
#include <QPushButton>

#include <gmock/gmock.h>

#include <algorithm>

#include "dialog/Resource.h"
#include "tests/ui/DialogHarness.h"

namespace ostrel::test {
namespace {

// Connected over the USB HID seam to a device that answers everything.
class OperationsTest : public DialogTest {
protected:
    // The device is plugged in but not yet connected. Tests that need a connection call ConnectUsb
    // themselves; the others run the handlers unconnected.
    void SetUp() override {
        DialogTest::SetUp();
        PlugDevice();
    }
};

TEST_F(OperationsTest, ProgressFollowsTheRecordsWhileProgramming) {
    // A device that takes 10 ms per frame keeps the programming going for a few timer ticks.
    sim::TimingModel timing;
    timing.enabled = true;
    timing.eraseTime = std::chrono::milliseconds(10);
    timing.programFrameTime = std::chrono::milliseconds(10);
    device.SetTiming(timing);
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    // Read after loading, because the count comes from the loaded image. It is the bar's maximum
    // while programming.
    const int lines = static_cast<int>(dlg->m_engine.m_image.m_lineCount.load());
    dlg->m_btnWriteHexFile->click();
    std::vector<int> positions;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Other phases use other maxima, such as the 30 tries of the version request, so
            // matching the line count picks out the programming. Repeated values are stored once:
            // readings of 0, 4, 4, 9 become 0, 4, 9.
            if (dlg->m_progress->maximum() == lines &&
                (positions.empty() || positions.back() != dlg->m_progress->value()))
                positions.push_back(dlg->m_progress->value());
            return dlg->m_bAutoSequence == 0;
        },
        30s));
    EXPECT_EQ(LogLines(*dlg).back(), VERIFY_OK);
    // Neighbouring entries always differ, so two of them already prove movement; the sorted check
    // then rules out a step back.
    ASSERT_GE(positions.size(), 2u) << "the bar moved with the records";
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LE(positions.back(), lines);
}

} // namespace
} // namespace ostrel::test
