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
#include "tests/support/MessageBoxRecorder.h"

namespace ostrel::test {

using namespace std::chrono_literals;

// The texts the window writes.
inline constexpr const char* PLEASE_RESET = "Please reset device and invoke bootloader";
inline constexpr const char* DEVICE_CONNECTED = "Device connected";
inline constexpr const char* VERSION_1_2 = "Bootloader Firmware Version: 1.2";
inline constexpr const char* DEVICE_DISCONNECTED = "Device disconnected";
inline constexpr const char* HEX_LOADED = "Hex file loaded successfully";
inline constexpr const char* FLASH_ERASED = "Flash Erased";
inline constexpr const char* PROGRAMMING_COMPLETED = "Programming completed";
inline constexpr const char* VERIFY_OK = "Verification successfull";
inline constexpr const char* VERIFY_FAILED = "Verification failed";
inline constexpr const char* NO_RESPONSE = "No Response from the device. Operation failed";
inline constexpr const char* RUN_APPLICATION = "\nCommand issued to run application";

// "USB Device with VID= 0x... and PID= 0x... is not found", spelled out here.
std::string NotFoundText(unsigned vendorId, unsigned productId);

// The frames with the command code that the device has received with a valid CRC.
std::size_t FramesReceived(const sim::Device& device, uint8_t command);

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
