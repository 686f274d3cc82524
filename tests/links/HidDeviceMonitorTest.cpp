// The removal monitor: the translation of device events into the window's message, and the
// registration on this machine, where a device manager may or may not be running.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "links/DeviceMonitor.h"
#include "links/DeviceMonitorEvent.h"
#include "links/HidLink.h"
#include "platform/SystemNames.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MessageRecorder.h"

namespace {

using ostrel::test::MessageRecorder;
using ostrel::test::MessageText;
using Clock = std::chrono::steady_clock;

struct EventCase {
    const char* action;
    const char* subsystem;
    const char* devnode;
};

class IgnoredDeviceEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(IgnoredDeviceEventTest, YieldsNoMessage) {
    const EventCase c = GetParam();
    EXPECT_FALSE(TranslateDeviceEvent(c.action, c.subsystem, c.devnode).has_value());
}

INSTANTIATE_TEST_SUITE_P(Events, IgnoredDeviceEventTest,
                         ::testing::Values(EventCase{"add", "hidraw", "/dev/hidraw3"},
                                           EventCase{"change", "hidraw", "/dev/hidraw3"},
                                           EventCase{"bind", "hidraw", "/dev/hidraw3"},
                                           EventCase{"remove", "usb", "/dev/bus/usb/001/004"},
                                           EventCase{"remove", "tty", "/dev/ttyACM0"},
                                           EventCase{"remove", "hid", nullptr},
                                           EventCase{"remove", "hidraw", nullptr},
                                           EventCase{"remove", "hidraw", ""},
                                           EventCase{nullptr, "hidraw", "/dev/hidraw3"},
                                           EventCase{"remove", nullptr, "/dev/hidraw3"},
                                           EventCase{"REMOVE", "hidraw", "/dev/hidraw3"}));

TEST(DeviceEventTest, RemovalOfAHidrawNodeYieldsTheDeviceChangeMessageWithItsPath) {
    const auto message = TranslateDeviceEvent("remove", "hidraw", "/dev/hidraw3");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->message, WM_DEVICECHANGE);
    EXPECT_EQ(message->wParam, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(message->lParam, static_cast<intptr_t>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_EQ(MessageText(*message), "/dev/hidraw3");
    EXPECT_EQ(message->data[message->dataLength], 0) << "the path must end in a zero byte";
}

TEST(DeviceEventTest, APathIsCarriedOnlyWhole) {
    const std::string longest(PostedMessage::DATA_CAPACITY - 1, 'x');
    const auto fits = TranslateDeviceEvent("remove", "hidraw", longest.c_str());
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(MessageText(*fits), longest);
    EXPECT_EQ(fits->data[fits->dataLength], 0);

    const std::string tooLong(PostedMessage::DATA_CAPACITY, 'x');
    EXPECT_FALSE(TranslateDeviceEvent("remove", "hidraw", tooLong.c_str()).has_value());
}

// The message the monitor makes names the device in the form the HID library opened it by.
TEST(DeviceEventTest, TheRemovalMessageOfTheOpenDeviceIsRecognisedByTheLink) {
    ostrel::sim::Device device;
    ostrel::sim::HidEndpoint endpoint{device, "/dev/hidraw12"};
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);
    ostrel::test::MessageBoxRecorder boxes;
    MessageRecorder window;
    CHidLink link;
    link.SetBackend(&backend);
    ASSERT_EQ(link.Open(OSTREL_USB_VID, OSTREL_USB_PID, &window), 1);

    const auto ours = TranslateDeviceEvent("remove", "hidraw", "/dev/hidraw12");
    const auto other = TranslateDeviceEvent("remove", "hidraw", "/dev/hidraw1");
    ASSERT_TRUE(ours && other);
    EXPECT_TRUE(link.MatchesDevicePath(MessageText(*ours).c_str()));
    EXPECT_FALSE(link.MatchesDevicePath(MessageText(*other).c_str()));
    link.Close();
}

// No udev daemon may run here, nor may the kernel's events reach this process: registration
// must work all the same and neither fail nor hang.
TEST(DeviceMonitorTest, RegisterAndUnregisterRepeatedlyReturnPromptly) {
    MessageRecorder window;
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        EXPECT_NE(RegisterRemovalNotification(&window), nullptr) << "registration " << i;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// Each link keeps its own registration: several stand side by side, each ends with its object,
// in any order, and one without a target is refused.
TEST(DeviceMonitorTest, RegistrationsStandSideBySideAndEndWithTheirObjects) {
    MessageRecorder first;
    MessageRecorder second;
    auto one = RegisterRemovalNotification(&first);
    auto two = RegisterRemovalNotification(&second);
    EXPECT_NE(one, nullptr);
    EXPECT_NE(two, nullptr);
    one.reset();
    two.reset();
    EXPECT_EQ(RegisterRemovalNotification(nullptr), nullptr);
}

TEST(DeviceMonitorTest, LinkOpenAndCloseRegisterAndEndTheNotification) {
    ostrel::sim::Device device;
    ostrel::sim::HidEndpoint endpoint{device};
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);
    ostrel::test::MessageBoxRecorder boxes;
    MessageRecorder window;
    CHidLink link;
    link.SetBackend(&backend);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(link.Open(OSTREL_USB_VID, OSTREL_USB_PID, &window), 1);
        link.Close();
    }
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(backend.OpenHandles(), 0);
}

} // namespace
