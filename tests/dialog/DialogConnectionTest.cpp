// Connection control over the recording window: Connect and Disconnect against the simulated
// device behind the USB HID seam, the version answer, the ID texts, the choice of link, the
// data exchange of the port number, and device removal.
#include <gmock/gmock.h>

#include <cstdio>
#include <ostream>

#include "dialog/Resource.h"
#include "links/HidLink.h"
#include "platform/SystemNames.h"

#include "tests/dialog/DialogLogicHarness.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

PostedMessage DeviceChange(uintptr_t event, intptr_t deviceType, const std::string& path) {
    PostedMessage message;
    message.message = WM_DEVICECHANGE;
    message.wParam = event;
    message.lParam = deviceType;
    message.SetData(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    return message;
}

class DialogConnectTest : public DialogLogicTest {};

TEST_F(DialogConnectTest, StartsIdleWithTheBuildsDefaults) {
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_EQ(dlg->m_bAutoSequence, 0);
    EXPECT_EQ(dlg->m_nLinkType, LINK_USB_HID);
    char vid[16];
    char pid[16];
    std::snprintf(vid, sizeof vid, "0x%X", static_cast<unsigned>(OSTREL_USB_VID));
    std::snprintf(pid, sizeof pid, "0x%X", static_cast<unsigned>(OSTREL_USB_PID));
    EXPECT_EQ(dlg->m_strVid, vid);
    EXPECT_EQ(dlg->m_strPid, pid);
    EXPECT_EQ(window.GetItemText(IDC_VID), vid);
    EXPECT_EQ(window.GetItemText(IDC_PID), pid);
    EXPECT_EQ(window.GetItemText(IDC_UDP_PORT), "6234");
    EXPECT_EQ(window.Item(IDC_IP_ADDRESS).address, dlg->m_dwIpAddress);
    EXPECT_EQ(dlg->m_dwIpAddress >> 24, 192u) << "first octet in the most significant byte";
    EXPECT_EQ(window.GetCheck(IDC_ENABLE_USB), 1);
    EXPECT_EQ(window.GetCheck(IDC_ENABLE_SERIAL), 0);
    EXPECT_EQ(window.GetCheck(IDC_ENABLE_ETHERNET), 0);
    const FakeDialogWindow::Control& ports = window.Item(IDC_COM_PORT);
    ASSERT_EQ(ports.list.size(), 9u);
    EXPECT_EQ(ports.list[0], "COM1");
    EXPECT_EQ(ports.list[8], "COM9");
    EXPECT_EQ(ports.selection, 0);
    const FakeDialogWindow::Control& rates = window.Item(IDC_BAUD_RATE);
    EXPECT_THAT(rates.list, ElementsAre("9600", "19200", "38400", "57600", "115200"));
    EXPECT_EQ(rates.text, "115200");
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_TRUE(window.IsEnabled(IDC_CONNECT));
    EXPECT_THAT(window.LogLines(), IsEmpty());
}

TEST_F(DialogConnectTest, FirstConnectWithoutDeviceShowsOnlyTheNotFoundBox) {
    Click(IDC_CONNECT);
    EXPECT_THAT(boxes.Texts(), ElementsAre(NotFoundText(OSTREL_USB_VID, OSTREL_USB_PID)));
    EXPECT_THAT(window.LogLines(), IsEmpty());
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Connect");
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
}

TEST_F(DialogConnectTest, BootloaderAnswerTurnsTheWindowConnected) {
    PlugDevice();
    Click(IDC_CONNECT);
    // The request goes out with the line already written; the answer empties the log.
    ASSERT_TRUE(WaitUntil([this] { return dlg->m_bConnected == 1; }, 5s));
    EXPECT_THAT(window.LogLines(), ElementsAre(DEVICE_CONNECTED, VERSION_1_2));
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Disconnect");
    EXPECT_THAT(window.EnabledOperationIds(),
                ElementsAre(IDC_LOAD_HEX_FILE, IDC_ERASE, IDC_BOOTLOADER_VER));
    EXPECT_FALSE(window.IsEnabled(IDC_VID));
    EXPECT_FALSE(window.IsEnabled(IDC_PID));
    EXPECT_FALSE(window.IsEnabled(IDC_COM_PORT));
    EXPECT_FALSE(window.IsEnabled(IDC_BAUD_RATE));
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_EQ(FramesReceived(CMD_BOOTLOADER_VER), 1u);
}

TEST_F(DialogConnectTest, LaterVersionAnswersOnlyAddTheirLine) {
    PlugDevice();
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    device.SetVersion(3, 4);
    Click(IDC_BOOTLOADER_VER);
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty()) << "disabled while the request runs";
    ASSERT_TRUE(WaitUntil([this] { return window.LogLines().size() == 3; }, 5s));
    EXPECT_THAT(window.LogLines(),
                ElementsAre(DEVICE_CONNECTED, VERSION_1_2, "Bootloader Firmware Version: 3.4"));
    EXPECT_THAT(window.EnabledOperationIds(),
                ElementsAre(IDC_LOAD_HEX_FILE, IDC_ERASE, IDC_BOOTLOADER_VER));
}

struct VersionCase {
    uint8_t major;
    uint8_t minor;
    const char* line;
};

std::ostream& operator<<(std::ostream& out, const VersionCase& c) {
    return out << int(c.major) << "." << int(c.minor);
}

class DialogVersionLineTest : public DialogLogicTest,
                              public ::testing::WithParamInterface<VersionCase> {};

// Each byte shows as the unsigned number the device sends (200 reads 200, not -56), as
// ostrel-flash prints it too.
TEST_P(DialogVersionLineTest, ShowsBothBytesInDecimal) {
    const uint8_t data[2] = {GetParam().major, GetParam().minor};
    EXPECT_EQ(dlg->OnLoaderResponse(CMD_BOOTLOADER_VER, data), 1);
    EXPECT_THAT(window.LogLines(), ElementsAre(DEVICE_CONNECTED, GetParam().line));
    EXPECT_EQ(dlg->m_bConnected, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DialogVersionLineTest,
    ::testing::Values(VersionCase{1, 2, "Bootloader Firmware Version: 1.2"},
                      VersionCase{0, 0, "Bootloader Firmware Version: 0.0"},
                      VersionCase{127, 10, "Bootloader Firmware Version: 127.10"},
                      VersionCase{200, 128, "Bootloader Firmware Version: 200.128"},
                      VersionCase{255, 1, "Bootloader Firmware Version: 255.1"}));

TEST_F(DialogConnectTest, SilentDeviceEndsInNoResponseAfterThirtyTries) {
    PlugDevice();
    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    const auto start = std::chrono::steady_clock::now();
    Click(IDC_CONNECT);
    EXPECT_THAT(window.LogLines(), ElementsAre(PLEASE_RESET));
    ASSERT_TRUE(WaitForLogLine(NO_RESPONSE, 12s));
    const auto took = std::chrono::steady_clock::now() - start;
    // 30 tries, each more than 200 ms after the one before.
    EXPECT_GE(took, 29 * 200ms);
    EXPECT_EQ(FramesReceived(CMD_BOOTLOADER_VER), 30u);
    EXPECT_THAT(window.LogLines(), ElementsAre(PLEASE_RESET, NO_RESPONSE));
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Connect");
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_TRUE(dlg->m_engine.IsLinkOpen(LINK_USB_HID)) << "the link stays open";
}

TEST_F(DialogConnectTest, ConnectWhileWaitingOpensTheLinkAgain) {
    PlugDevice();
    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    Click(IDC_CONNECT);
    Click(IDC_CONNECT);
    EXPECT_EQ(backend.OpenAttempts(endpoint.Path()), 2);
    EXPECT_EQ(backend.OpenHandles(), 1);
    EXPECT_THAT(window.LogLines(), ElementsAre(PLEASE_RESET, PLEASE_RESET));
}

TEST_F(DialogConnectTest, DisconnectReturnsToIdleAndFreesTheFirmware) {
    PlugDevice();
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    ASSERT_NE(dlg->m_engine.m_image.m_text, nullptr);
    Click(IDC_CONNECT);
    EXPECT_EQ(window.LogLines().back(), DEVICE_DISCONNECTED);
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Connect");
    EXPECT_TRUE(window.IsEnabled(IDC_CONNECT));
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_EQ(dlg->m_engine.m_image.m_text, nullptr);
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
    EXPECT_EQ(backend.OpenHandles(), 0);

    // Connecting again needs Load Hex File again before anything can be written.
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    EXPECT_FALSE(window.IsEnabled(IDC_WRITE_HEX_FILE));
}

struct IdCase {
    const char* vid;
    const char* pid;
    const char* vidAfter;
    const char* pidAfter;
};

std::ostream& operator<<(std::ostream& out, const IdCase& c) {
    return out << "VID \"" << c.vid << "\" PID \"" << c.pid << "\"";
}

class DialogIdTextTest : public DialogLogicTest, public ::testing::WithParamInterface<IdCase> {};

// Read as hexadecimal up to the first other character, written back as "0x" and upper-case
// digits, whether or not a device has the IDs.
TEST_P(DialogIdTextTest, ConnectRewritesTheIdsCanonically) {
    const IdCase& c = GetParam();
    window.SetItemText(IDC_VID, c.vid);
    window.SetItemText(IDC_PID, c.pid);
    Click(IDC_CONNECT);
    EXPECT_EQ(dlg->m_strVid, c.vidAfter);
    EXPECT_EQ(dlg->m_strPid, c.pidAfter);
    EXPECT_EQ(window.GetItemText(IDC_VID), c.vidAfter);
    EXPECT_EQ(window.GetItemText(IDC_PID), c.pidAfter);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_THAT(boxes.Texts()[0], ::testing::HasSubstr(std::string("VID= ") + c.vidAfter +
                                                       " and PID= " + c.pidAfter + " "));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DialogIdTextTest,
    ::testing::Values(IdCase{"0x0ABC", "0x00ef", "0xABC", "0xEF"},
                      IdCase{"0ABC", "1", "0xABC", "0x1"},
                      IdCase{"0X12G4", "  0x7Fzz", "0x12", "0x7F"},
                      IdCase{"zz", "0x", "0x0", "0x0"}, IdCase{"", "-5", "0x0", "0x0"},
                      IdCase{"0x123456789", "0xFFFFFFFF", "0x23456789", "0xFFFFFFFF"}));

struct LinkChoiceCase {
    int command;
    int32_t serial, usb, ethernet;
    int32_t linkType;
    bool serialSettings, usbSettings, udpSettings;
};

std::ostream& operator<<(std::ostream& out, const LinkChoiceCase& c) {
    return out << "command " << c.command;
}

class DialogLinkChoiceTest : public DialogLogicTest,
                             public ::testing::WithParamInterface<LinkChoiceCase> {};

TEST_P(DialogLinkChoiceTest, EnableBoxSelectsOneLinkAndItsSettings) {
    const LinkChoiceCase& c = GetParam();
    dlg->SendCommand(c.command);
    EXPECT_EQ(dlg->m_bEnableSerial, c.serial);
    EXPECT_EQ(dlg->m_bEnableUsb, c.usb);
    EXPECT_EQ(dlg->m_bEnableEthernet, c.ethernet);
    EXPECT_EQ(dlg->m_nLinkType, c.linkType);
    EXPECT_EQ(window.GetCheck(IDC_ENABLE_SERIAL), c.serial);
    EXPECT_EQ(window.GetCheck(IDC_ENABLE_USB), c.usb);
    EXPECT_EQ(window.GetCheck(IDC_ENABLE_ETHERNET), c.ethernet);
    EXPECT_EQ(window.IsEnabled(IDC_BAUD_RATE), c.serialSettings);
    EXPECT_EQ(window.IsEnabled(IDC_COM_PORT), c.serialSettings);
    EXPECT_EQ(window.IsEnabled(IDC_VID), c.usbSettings);
    EXPECT_EQ(window.IsEnabled(IDC_PID), c.usbSettings);
    EXPECT_EQ(window.IsEnabled(IDC_IP_ADDRESS), c.udpSettings);
    EXPECT_EQ(window.IsEnabled(IDC_UDP_PORT), c.udpSettings);
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(c.linkType)) << "nothing opens before Connect";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DialogLinkChoiceTest,
    ::testing::Values(LinkChoiceCase{IDC_ENABLE_SERIAL, 1, 0, 0, LINK_SERIAL, true, false, false},
                      LinkChoiceCase{IDC_ENABLE_USB, 0, 1, 0, LINK_USB_HID, false, true, false},
                      LinkChoiceCase{IDC_ENABLE_ETHERNET, 0, 0, 1, LINK_UDP, false, false, true}));

struct PortCase {
    const char* text;
    bool reads;
    uint32_t value;
};

std::ostream& operator<<(std::ostream& out, const PortCase& c) {
    return out << "\"" << c.text << "\"";
}

class DialogPortExchangeTest : public DialogLogicTest,
                               public ::testing::WithParamInterface<PortCase> {};

// A port that does not read is reported, gets the focus and stops the copy there: the
// members before it in the exchange are copied, the port keeps its value.
TEST_P(DialogPortExchangeTest, ReadsOnlyUnsignedDecimalNumbers) {
    const PortCase& c = GetParam();
    dlg->SendCommand(IDC_ENABLE_ETHERNET);
    window.SetIpAddress(IDC_IP_ADDRESS, 0x0A010203);
    window.SetItemText(IDC_UDP_PORT, c.text);
    EXPECT_EQ(dlg->UpdateData(true), c.reads);
    EXPECT_EQ(dlg->m_dwIpAddress, 0x0A010203u);
    if (c.reads) {
        EXPECT_EQ(dlg->m_nUdpPort, c.value);
        EXPECT_THAT(boxes.Texts(), IsEmpty());
    } else {
        EXPECT_EQ(dlg->m_nUdpPort, 6234u);
        EXPECT_THAT(boxes.Texts(), ElementsAre("Enter a positive integer."));
        EXPECT_EQ(window.Focus(), IDC_UDP_PORT);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DialogPortExchangeTest,
                         ::testing::Values(PortCase{"6235", true, 6235}, PortCase{" 42 ", true, 42},
                                           PortCase{"4294967295", true, 4294967295u},
                                           PortCase{"", false, 0}, PortCase{"-1", false, 0},
                                           PortCase{"+5", false, 0}, PortCase{"12a", false, 0},
                                           PortCase{"4294967296", false, 0}));

// ---- device removal --------------------------------------------------------------------

class DialogRemovalTest : public DialogLogicTest,
                          public ::testing::WithParamInterface<uintptr_t> {};

TEST_P(DialogRemovalTest, RemovalOfTheOpenDeviceDisconnects) {
    PlugDevice();
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    endpoint.Unplug();
    backend.RemoveDevice(endpoint.Path());
    window.GetSafeHwnd()->Post(
        DeviceChange(GetParam(), DBT_DEVTYP_DEVICEINTERFACE, endpoint.Path()));
    ASSERT_TRUE(WaitForLogLine(DEVICE_DISCONNECTED, 3s));
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Connect");
    EXPECT_THAT(window.EnabledOperationIds(), IsEmpty());
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
}

INSTANTIATE_TEST_SUITE_P(Events, DialogRemovalTest,
                         ::testing::Values(DBT_DEVICEQUERYREMOVE, DBT_DEVICEREMOVECOMPLETE,
                                           DBT_DEVICETYPESPECIFIC));

TEST_F(DialogConnectTest, OtherDeviceChangesLeaveTheConnectionAlone) {
    PlugDevice();
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    const std::string log = dlg->m_strLog;
    const std::string path = endpoint.Path();
    const PostedMessage ignored[] = {
        DeviceChange(DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, path),
        DeviceChange(DBT_DEVICETYPESPECIFIC + 1, DBT_DEVTYP_DEVICEINTERFACE, path),
        DeviceChange(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, "/dev/hidraw99"),
        DeviceChange(DBT_DEVICEREMOVECOMPLETE, 0, path), // no record
        DeviceChange(DBT_DEVICEREMOVECOMPLETE, 3, path), // a record of another type
    };
    for (const PostedMessage& message : ignored) {
        SCOPED_TRACE(message.wParam);
        EXPECT_EQ(dlg->DeliverMessage(message), 1);
        EXPECT_EQ(dlg->m_bConnected, 1);
        EXPECT_EQ(dlg->m_strLog, log);
    }
    EXPECT_EQ(backend.OpenAttempts(path), 1);
}

class DialogRemovalOtherLinkTest : public DialogLogicTest,
                                   public ::testing::WithParamInterface<int> {};

// The USB device last opened is removed while another link is chosen: nothing happens.
// With USB HID chosen the same notification would start a Connect.
TEST_P(DialogRemovalOtherLinkTest, RemovalIsIgnoredForSerialAndUdp) {
    PlugDevice();
    // The USB device is the one the engine's USB link opened last.
    ASSERT_EQ(dlg->m_engine.m_hid.Open(OSTREL_USB_VID, OSTREL_USB_PID, nullptr), 1);
    dlg->m_engine.m_hid.Close();
    const auto opened = backend.OpenAttempts(endpoint.Path());
    dlg->SendCommand(GetParam());
    EXPECT_EQ(dlg->DeliverMessage(DeviceChange(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
                                               endpoint.Path())),
              1);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_THAT(window.LogLines(), IsEmpty());
    EXPECT_EQ(backend.OpenAttempts(endpoint.Path()), opened);

    dlg->SendCommand(IDC_ENABLE_USB);
    dlg->DeliverMessage(
        DeviceChange(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, endpoint.Path()));
    EXPECT_EQ(backend.OpenAttempts(endpoint.Path()), opened + 1);
    EXPECT_THAT(window.LogLines(), ElementsAre(PLEASE_RESET));
}

INSTANTIATE_TEST_SUITE_P(Links, DialogRemovalOtherLinkTest,
                         ::testing::Values(IDC_ENABLE_SERIAL, IDC_ENABLE_ETHERNET));

// The waiting state's rows that end in idle: a Connect whose reopen fails, and the removal of
// the open device, whose reopen fails the same way. Either way the earlier link is closed and
// its worker stopped, the user sees the link's box, and the log gets no line.
enum class WaitingEvent { connect, removal };

class DialogWaitingReopenTest : public DialogLogicTest,
                                public ::testing::WithParamInterface<WaitingEvent> {};

TEST_P(DialogWaitingReopenTest, AFailedReopenEndsIdleWithTheLinksBox) {
    PlugDevice();
    device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    Click(IDC_CONNECT);
    ASSERT_TRUE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
    ASSERT_EQ(dlg->m_bConnected, 0);

    endpoint.Unplug();
    backend.RemoveDevice(endpoint.Path());
    if (GetParam() == WaitingEvent::connect)
        Click(IDC_CONNECT);
    else
        window.GetSafeHwnd()->Post(
            DeviceChange(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, endpoint.Path()));
    ASSERT_TRUE(WaitUntil([this] { return !boxes.Texts().empty(); }, 5s));
    EXPECT_THAT(boxes.Texts(), ElementsAre(NotFoundText(OSTREL_USB_VID, OSTREL_USB_PID)));
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
    EXPECT_EQ(dlg->m_engine.m_pWorker, nullptr);
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(dlg->m_bConnected, 0);
    EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Connect");
    EXPECT_THAT(window.LogLines(), ElementsAre(PLEASE_RESET));
}

INSTANTIATE_TEST_SUITE_P(Events, DialogWaitingReopenTest,
                         ::testing::Values(WaitingEvent::connect, WaitingEvent::removal));

} // namespace
} // namespace ostrel::test
