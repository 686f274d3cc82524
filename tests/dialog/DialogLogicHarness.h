#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/QuorlinDlgLogic.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/dialog/FakeDialogWindow.h"
#include "tests/support/DeviceLog.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowTexts.h"

namespace ostrel::test {

using namespace std::chrono_literals;

// The dialog logic over the recording window, started as both windows start it (the data
// exchange, then the controls' start state), with a simulated device that the USB HID link
// finds once PlugDevice has put it behind the seam. Message boxes are recorded and answered
// with OK. The logic goes first at the end: its engine stops the worker before the device, the
// seam and the window's handle go.
class DialogLogicTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void PlugDevice();
    // A click on the button: the command reaches the logic only when the button is enabled,
    // as a window passes on no click on a disabled one.
    void Click(int id);
    // Clicks Connect and waits for the bootloader's answer.
    void ConnectUsb();
    // Clicks Load Hex File and checks that the firmware was taken.
    void LoadHexFile();
    // Pumps until the line appears in the log (at any position).
    bool WaitForLogLine(const std::string& line, std::chrono::milliseconds timeout);
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return window.PumpUntil(*dlg, done, timeout);
    }
    void PumpFor(std::chrono::milliseconds duration) { window.PumpFor(*dlg, duration); }
    std::size_t FramesReceived(uint8_t command) const {
        return test::FramesReceived(device, command);
    }

    sim::Device device;
    sim::HidEndpoint endpoint{device};
    sim::SimHidBackend backend;
    MessageBoxRecorder boxes; // answers IDOK
    FakeDialogWindow window;
    std::unique_ptr<CQuorlinDlgLogic> dlg;
};

} // namespace ostrel::test
