// Listing the present devices with the requested IDs through the HID seam.
#include <gtest/gtest.h>

#include <cerrno>

#include "links/HidBackend.h"
#include "links/HidDeviceList.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"

namespace {

using ostrel::sim::SimHidBackend;

// Sixteen bits wide, so adding 0x10000u below widens the sum instead of wrapping it.
constexpr uint16_t VID = OSTREL_USB_VID;
constexpr uint16_t PID = OSTREL_USB_PID;

// The endpoints start outside the backend, and each test adds those it needs. Members are
// destroyed in reverse order, so the backend goes before the endpoints, and these before the
// device they were built on.
class HidDeviceListTest : public ::testing::Test {
protected:
    ostrel::sim::Device m_device;
    ostrel::sim::HidEndpoint m_first{m_device, "/dev/hidraw1", VID, PID};
    // Its foreign IDs sit between the two matches, so a listing must skip it and carry on.
    ostrel::sim::HidEndpoint m_other{m_device, "/dev/hidraw2", 0x046D, 0xC077};
    ostrel::sim::HidEndpoint m_second{m_device, "/dev/hidraw3", VID, PID};
    SimHidBackend m_backend;
};

TEST_F(HidDeviceListTest, ListsTheMatchingDevicesInOrderWithTheirAccess) {
    m_backend.AddDevice(m_first);
    m_backend.AddDevice(m_other);
    m_backend.AddDevice(m_second);
    // A refused open must not drop the device from the list: it stays as an entry with accessible
    // false and the errno as its error.
    m_backend.RefuseOpen("/dev/hidraw3", EACCES);

    const auto list = ListHidDevices(m_backend, VID, PID);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "/dev/hidraw1");
    EXPECT_TRUE(list[0].accessible);
    EXPECT_EQ(list[0].error, 0);
    EXPECT_EQ(list[1].path, "/dev/hidraw3");
    EXPECT_FALSE(list[1].accessible);
    EXPECT_EQ(list[1].error, EACCES);
    // Each device is only tried: nothing stays open.
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    // The IDs are compared before any trial open, so a device with other IDs is left untouched.
    EXPECT_EQ(m_backend.OpenAttempts("/dev/hidraw2"), 0);
}

TEST_F(HidDeviceListTest, EachDeviceCarriesWhatItTellsOfItselfAndWhereItIsPluggedIn) {
    m_first.Describe({"A1B2", "Ostrel Labs", "Ostrel Bootloader", 0x0102, "1-2.3"});
    m_backend.AddDevice(m_first);
    m_backend.AddDevice(m_second); // describes nothing

    const std::vector<HidDeviceInfo> found = FindHidDevices(m_backend, VID, PID);
    // Must come before ListHidDevices, whose trial open would raise this count.
    EXPECT_EQ(m_backend.OpenAttempts("/dev/hidraw1"), 0); // finding opens nothing
    const std::vector<HidDeviceEntry> listed = ListHidDevices(m_backend, VID, PID);
    // Copying the entries into plain HidDeviceInfo objects drops their access result, so one set
    // of checks serves both functions.
    for (const std::vector<HidDeviceInfo>& devices :
         {found, std::vector<HidDeviceInfo>(listed.begin(), listed.end())}) {
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0].path, "/dev/hidraw1");
        EXPECT_EQ(devices[0].serialNumber, "A1B2");
        EXPECT_EQ(devices[0].manufacturer, "Ostrel Labs");
        EXPECT_EQ(devices[0].product, "Ostrel Bootloader");
        EXPECT_EQ(devices[0].releaseNumber, 0x0102);
        EXPECT_EQ(devices[0].location, "1-2.3");
        EXPECT_EQ(devices[1].path, "/dev/hidraw3");
        EXPECT_EQ(devices[1].serialNumber, "");
        EXPECT_EQ(devices[1].location, "");
    }
}

TEST(HidDeviceChoiceTest, EveryKeyGivenMustMatch) {
    HidDeviceInfo device;
    device.path = "\\\\?\\hid#vid_1209&pid_4f54#7&1a2b";
    device.serialNumber = "A1B2";
    device.location = "1-2.3";
    struct Case {
        HidDeviceChoice choice;
        bool matches;
    };
    // An empty key asks for nothing, so three empty keys match. Serial number and location must
    // agree whole and the serial in case too: "A1B" fails against "A1B2", and "1-2" against
    // "1-2.3". The last case fails on its path alone.
    const Case cases[] = {
        {{}, true},
        {{device.path, "", ""}, true},
        // Windows names the same path in either case.
        {{"\\\\?\\HID#VID_1209&PID_4F54#7&1A2B", "", ""}, true},
        {{"", "A1B2", "1-2.3"}, true},
        {{"", "a1b2", ""}, false},
        {{"", "A1B", ""}, false},
        {{"", "", "1-2"}, false},
        {{"", "A1B2", "1-2.4"}, false},
        {{"/dev/hidraw1", "A1B2", "1-2.3"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.path + "|" + c.choice.serialNumber + "|" + c.choice.location);
        EXPECT_EQ(c.choice.Matches(device), c.matches);
    }
    // A device that reports no serial number is never chosen by one.
    HidDeviceInfo silent;
    // Only an empty key is a wildcard, not an empty value in the device. The extra parentheses
    // keep the macro from splitting its argument at the braces' commas.
    EXPECT_FALSE((HidDeviceChoice{"", "A1B2", ""}.Matches(silent)));
}

TEST_F(HidDeviceListTest, IdsThatNoDeviceHasListNothing) {
    m_backend.AddDevice(m_first);
    EXPECT_TRUE(ListHidDevices(m_backend, 0x4D2, 0x1F).empty());
    // IDs must be compared unshortened: cut to 16 bits, 0x1046D would pass for 0x046D.
    EXPECT_TRUE(ListHidDevices(m_backend, 0x10000u + VID, PID).empty());
    EXPECT_TRUE(ListHidDevices(m_backend, VID, 0x10000u + PID).empty());
}

TEST_F(HidDeviceListTest, NoDevicesListNothing) {
    EXPECT_TRUE(ListHidDevices(m_backend, VID, PID).empty());
}

// The system's HID library on this machine, with no simulated device installed.
TEST(SystemHidBackendTest, AMissingNodeFailsWithItsOwnReason) {
    // Starts at zero, so ENOENT below can only come from Open.
    int error = 0;
    EXPECT_EQ(SystemHidBackend().Open("/dev/ostrel-no-such-hidraw", &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(ListHidDevices(SystemHidBackend(), 0x4D2, 0x1F).empty());
}

} // namespace
