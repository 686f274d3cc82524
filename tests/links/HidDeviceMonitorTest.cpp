// The removal monitor: the translation of device events into the window's message, and the
// registration on this machine, where a device manager may or may not be running.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The fields go to TranslateDeviceEvent as they are. Any of them may be null, which stands for an
// event that lacks this property.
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

// Each row misses the accepted form, "remove" of a "hidraw" node with a path that is not empty, in
// at least one point. The last row shows that the action is compared with its letter case.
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
    // lParam holds the device type as a number, not a pointer to a structure. The path travels in
    // the message's own data.
    EXPECT_EQ(message->lParam, static_cast<intptr_t>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_EQ(MessageText(*message), "/dev/hidraw3");
    // dataLength does not count the zero byte, so the receiver may use the data as a C string.
    EXPECT_EQ(message->data[message->dataLength], 0) << "the path must end in a zero byte";
}

TEST(DeviceEventTest, APathIsCarriedOnlyWhole) {
    // With its zero byte this path fills the data exactly.
    const std::string longest(PostedMessage::DATA_CAPACITY - 1, 'x');
    const auto fits = TranslateDeviceEvent("remove", "hidraw", longest.c_str());
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(MessageText(*fits), longest);
    EXPECT_EQ(fits->data[fits->dataLength], 0);

    // One character more leaves no room for the zero byte, and then no message is made. A
    // shortened path could name another device, as "/dev/hidraw12" cut by one character becomes
    // "/dev/hidraw1".
    const std::string tooLong(PostedMessage::DATA_CAPACITY, 'x');
    EXPECT_FALSE(TranslateDeviceEvent("remove", "hidraw", tooLong.c_str()).has_value());
}

// A registration that asks for arrivals hears of added nodes too; one that does not, as the
// links' own, stays as it was.
TEST(DeviceEventTest, ArrivalsAreReportedOnlyToARegistrationThatAsksForThem) {
    struct Case {
        const char* action;
        const char* subsystem;
        const char* devnode;
        DeviceChanges changes;
        std::optional<uintptr_t> event; // none: no message
    };
    constexpr DeviceChanges REMOVALS = DeviceChanges::removals;
    constexpr DeviceChanges BOTH = DeviceChanges::arrivalsAndRemovals;
    const char* node = "/dev/hidraw5";
    const Case cases[] = {
        {"add", "hidraw", node, REMOVALS, std::nullopt},
        {"add", "hidraw", node, BOTH, DBT_DEVICEARRIVAL},
        {"remove", "hidraw", node, REMOVALS, DBT_DEVICEREMOVECOMPLETE},
        {"remove", "hidraw", node, BOTH, DBT_DEVICEREMOVECOMPLETE},
        {"change", "hidraw", node, BOTH, std::nullopt},
        {"bind", "hidraw", node, BOTH, std::nullopt},
        {"add", "usb", node, BOTH, std::nullopt},
        {"add", "hidraw", nullptr, BOTH, std::nullopt},
        {"add", "hidraw", "", BOTH, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.subsystem + " " +
                     (c.devnode != nullptr ? c.devnode : "(null)"));
        const auto message = TranslateDeviceEvent(c.action, c.subsystem, c.devnode, c.changes);
        ASSERT_EQ(message.has_value(), c.event.has_value());
        if (!message)
            continue;
        EXPECT_EQ(message->message, WM_DEVICECHANGE);
        EXPECT_EQ(message->wParam, *c.event);
        EXPECT_EQ(message->lParam, static_cast<intptr_t>(DBT_DEVTYP_DEVICEINTERFACE));
        EXPECT_EQ(MessageText(*message), node);
        EXPECT_EQ(message->data[message->dataLength], 0);
    }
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
    MessageRecorder third;
    auto one = RegisterRemovalNotification(&first);
    auto two = RegisterRemovalNotification(&second);
    auto arrivals = RegisterDeviceChanges(&third, DeviceChanges::arrivalsAndRemovals);
    EXPECT_NE(one, nullptr);
    EXPECT_NE(two, nullptr);
    EXPECT_NE(arrivals, nullptr);
    one.reset();
    arrivals.reset();
    two.reset();
    EXPECT_EQ(RegisterRemovalNotification(nullptr), nullptr);
    EXPECT_EQ(RegisterDeviceChanges(nullptr, DeviceChanges::arrivalsAndRemovals), nullptr);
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

// Simulated devices plugged in and pulled out while a test runs: each watch hears every change
// in order, with the path the backend enumerates the device by, and nothing once it has ended.
TEST(SimulatedPlugTest, WatchesHearArrivalsAndRemovalsInOrderUntilTheyEnd) {
    ostrel::sim::Device device;
    ostrel::sim::HidEndpoint first{device, "/sim/plug-a"};
    ostrel::sim::HidEndpoint second{device, "/sim/plug-b"};
    ostrel::sim::SimHidBackend backend;
    MessageRecorder early;
    MessageRecorder late;
    auto earlyWatch = backend.WatchDevices(&early);
    ASSERT_NE(earlyWatch, nullptr);
    backend.AddDevice(first);
    auto lateWatch = backend.WatchDevices(&late);
    backend.AddDevice(second);
    backend.Unplug(first);
    backend.Unplug(first); // already gone: no second notice
    EXPECT_EQ(backend.Enumerate().size(), 1u);
    lateWatch.reset();
    backend.RemoveDevice(second.Path());
    EXPECT_EQ(backend.Watches(), 1);
    earlyWatch.reset();
    backend.AddDevice(second);
    EXPECT_EQ(backend.Watches(), 0);

    const auto changes = [](const MessageRecorder& recorder) {
        std::vector<std::pair<uintptr_t, std::string>> seen;
        for (const MessageRecorder::Entry& entry : recorder.Entries()) {
            EXPECT_EQ(entry.message.message, WM_DEVICECHANGE);
            seen.emplace_back(entry.message.wParam, MessageText(entry.message));
        }
        return seen;
    };
    using Seen = std::vector<std::pair<uintptr_t, std::string>>;
    EXPECT_EQ(changes(early), (Seen{{DBT_DEVICEARRIVAL, "/sim/plug-a"},
                                    {DBT_DEVICEARRIVAL, "/sim/plug-b"},
                                    {DBT_DEVICEREMOVECOMPLETE, "/sim/plug-a"},
                                    {DBT_DEVICEREMOVECOMPLETE, "/sim/plug-b"}}));
    EXPECT_EQ(changes(late), (Seen{{DBT_DEVICEARRIVAL, "/sim/plug-b"},
                                   {DBT_DEVICEREMOVECOMPLETE, "/sim/plug-a"}}));
    // The replugged device is enumerated once, in its old place.
    ASSERT_EQ(backend.Enumerate().size(), 1u);
    EXPECT_EQ(backend.Enumerate()[0].path, "/sim/plug-b");
}

// A device pulled out while open: its handle fails at once, as a real one does.
TEST(SimulatedPlugTest, UnpluggingFailsTheOpenHandle) {
    ostrel::sim::Device device;
    ostrel::sim::HidEndpoint endpoint{device};
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);
    int error = 0;
    HidDeviceHandle* handle = backend.Open(endpoint.Path(), &error);
    ASSERT_NE(handle, nullptr);
    backend.Unplug(endpoint);
    uint8_t data[64];
    EXPECT_EQ(backend.ReadTimeout(handle, data, sizeof data, 1000), -1);
    EXPECT_EQ(backend.Open(endpoint.Path(), &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    backend.Close(handle);
    EXPECT_EQ(backend.BadCloses(), 0);
}

} // namespace
