#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/DeviceLog.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowTexts.h"
#include "ui/QuorlinDlg.h"

class QPushButton;

namespace ostrel::test {

using namespace std::chrono_literals;

// Runs the window thread's events until `done` holds or the time is up; true when it held.
// Posted messages from the worker arrive only while events are processed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs the window thread's events for a while, to see that nothing more arrives.
void PumpEvents(std::chrono::milliseconds duration);

// The log box's lines as the user reads them: the text split at CR LF.
std::vector<std::string> LogLines(const CQuorlinDlg& dlg);
// The seven operation buttons in their fixed order, and the IDs of those enabled.
std::vector<QPushButton*> OperationButtons(const CQuorlinDlg& dlg);
std::vector<int> EnabledOperationIds(const CQuorlinDlg& dlg);

// The real dialog, shown offscreen, with a simulated device that the USB HID link finds once
// PlugDevice has put it behind the seam. Message boxes are recorded and answered with OK.
// The dialog goes first at the end, as in the program: its engine stops the worker (one
// second when one runs) before the device and the seam go.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void PlugDevice();
    // Presses Connect and waits for the bootloader's answer.
    void ConnectUsb();
    // Presses Load Hex File and checks that the firmware was taken.
    void LoadHexFile();
    // Waits for the line to appear in the log (at any position).
    bool WaitForLogLine(const std::string& line, std::chrono::milliseconds timeout);
    // Frames with the command code that the device has received.
    std::size_t FramesReceived(uint8_t command) const;

    sim::Device device;
    sim::HidEndpoint endpoint{device};
    sim::SimHidBackend backend;
    MessageBoxRecorder boxes; // answers IDOK
    std::unique_ptr<CQuorlinDlg> dlg;
};

} // namespace ostrel::test
