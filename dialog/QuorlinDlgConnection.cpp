// Connection control: the start state of the controls, the choice of link, Connect and
// Disconnect, the bootloader's version answer and the removal of the open USB device.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "dialog/DialogWindow.h"
#include "dialog/QuorlinDlgLogic.h"
#include "dialog/Resource.h"
#include "firmware/HexDigits.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "protocol/UpdateSequence.h"

namespace {
constexpr int DEFAULT_COM_PORT_ENTRY = 0; // COM1

constexpr const char* COM_PORTS[] = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                     "COM6", "COM7", "COM8", "COM9"};

// The three "Enable" boxes as one choice of link: the boxes' states, the link type, and
// which settings can be edited.
struct LinkChoice {
    int32_t enableSerial;
    int32_t enableUsb;
    int32_t enableEthernet;
    int32_t linkType;
    bool serialSettings; // IDC_BAUD_RATE, IDC_COM_PORT
    bool usbSettings;    // IDC_VID, IDC_PID
    bool udpSettings;    // IDC_IP_ADDRESS, IDC_UDP_PORT
};

enum { CHOOSE_SERIAL, CHOOSE_USB, CHOOSE_ETHERNET };

// clang-format off
constexpr LinkChoice LINK_CHOICES[] = {
    // boxes: serial, USB, Ethernet; link type; settings: serial, USB, UDP
    {1, 0, 0, LINK_SERIAL,  true,  false, false},
    {0, 1, 0, LINK_USB_HID, false, true,  false},
    {0, 0, 1, LINK_UDP,     false, false, true},
};
// clang-format on

// Reads a USB ID as hexadecimal: blanks, then an optional "0x" or "0X", then hexadecimal
// digits up to the first character that is not one. A text without any hexadecimal digit
// reads as 0 (an ID no device has, so the link reports it as not found); digits beyond eight
// shift the leading ones out, leaving the value modulo 2^32.
uint32_t ParseHexId(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

// "0x" and the value in upper-case digits without leading zeros.
std::string FormatHexId(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The device address as the IP address control holds it (first octet most significant) from
// its dotted text; an unreadable text reads as 255.255.255.255.
uint32_t DefaultIpAddress() {
    uint8_t octets[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ParseIpv4Address(OSTREL_DEVICE_IP, octets);
    return static_cast<uint32_t>(octets[0]) << 24 | static_cast<uint32_t>(octets[1]) << 16 |
           static_cast<uint32_t>(octets[2]) << 8 | octets[3];
}

// The address as the link takes it, in network byte order: the control's first octet first in
// memory.
uint32_t NetworkOrder(uint32_t address) {
    const uint8_t octets[4] = {static_cast<uint8_t>(address >> 24),
                               static_cast<uint8_t>(address >> 16),
                               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    uint32_t value = 0;
    std::memcpy(&value, octets, sizeof value);
    return value;
}
} // namespace

void CQuorlinDlgLogic::InitControls() {
    m_bAutoSequence = 0;

    // Each entry goes in at the top, so the lists read from the first port and the lowest
    // rate down; inserting at a position never sorts.
    for (int i = static_cast<int>(std::size(COM_PORTS)) - 1; i >= 0; --i)
        m_window.InsertComboString(IDC_COM_PORT, 0, COM_PORTS[i]);
    m_window.SetComboSelection(IDC_COM_PORT, DEFAULT_COM_PORT_ENTRY);
    for (int i = CSerialLink::BAUD_COUNT - 1; i >= 0; --i)
        m_window.InsertComboString(IDC_BAUD_RATE, 0, std::to_string(CSerialLink::BAUD_RATES[i]));
    m_window.SetComboSelection(IDC_BAUD_RATE, DEFAULT_BAUD_INDEX);

    EnableOperationButtons(false);
    m_window.EnableItem(IDC_CONNECT, true);

    m_strVid = FormatHexId(OSTREL_USB_VID);
    m_strPid = FormatHexId(OSTREL_USB_PID);
    m_bConnected = 0;

    m_bEnableSerial = 0;
    m_bEnableUsb = 1;
    m_bEnableEthernet = 0;
    m_nLinkType = LINK_USB_HID;

    m_window.EnableItem(IDC_BAUD_RATE, false);
    m_window.EnableItem(IDC_COM_PORT, false);
    m_window.EnableItem(IDC_VID, true);
    m_window.EnableItem(IDC_PID, true);
    m_window.EnableItem(IDC_IP_ADDRESS, false);
    m_window.EnableItem(IDC_UDP_PORT, false);

    m_dwIpAddress = DefaultIpAddress();
    m_nUdpPort = DEFAULT_UDP_PORT;
    UpdateData(false);
}

// ---- choice of link --------------------------------------------------------------------

// The clicked box ends up set even when the click cleared it. Nothing is opened or closed
// here: the choice takes effect at the next Connect.
void CQuorlinDlgLogic::SelectLink(int row) {
    const LinkChoice& choice = LINK_CHOICES[row];
    UpdateData(true);
    m_bEnableSerial = choice.enableSerial;
    m_bEnableUsb = choice.enableUsb;
    m_bEnableEthernet = choice.enableEthernet;
    m_nLinkType = choice.linkType;
    m_window.EnableItem(IDC_BAUD_RATE, choice.serialSettings);
    m_window.EnableItem(IDC_COM_PORT, choice.serialSettings);
    m_window.EnableItem(IDC_VID, choice.usbSettings);
    m_window.EnableItem(IDC_PID, choice.usbSettings);
    m_window.EnableItem(IDC_IP_ADDRESS, choice.udpSettings);
    m_window.EnableItem(IDC_UDP_PORT, choice.udpSettings);
    UpdateData(false);
}

void CQuorlinDlgLogic::OnBnClickedEnableSerial() {
    SelectLink(CHOOSE_SERIAL);
}

void CQuorlinDlgLogic::OnBnClickedEnableUsb() {
    SelectLink(CHOOSE_USB);
}

void CQuorlinDlgLogic::OnBnClickedEnableEthernet() {
    SelectLink(CHOOSE_ETHERNET);
}

// ---- Connect and Disconnect -------------------------------------------------------------

// The session ends the connection, or opens the link, starts the worker, asks for the version
// and invites the user to reset the device; the window sets its controls around it.
void CQuorlinDlgLogic::OnBnClickedConnect() {
    // A port number that does not read has been reported; the connection goes on with the
    // port as it was.
    UpdateData(true);

    if (m_bConnected == 1) {
        m_bConnected = 0;
        m_session.Disconnect();
        AppendLog(TEXT_DISCONNECTED);
        EnableOperationButtons(false);
        m_window.SetItemText(IDC_CONNECT, "Connect");
        m_window.EnableItem(IDC_CONNECT, true);
        return;
    }

    const int portIndex = m_window.GetComboSelection(IDC_COM_PORT);
    const int baudIndex = m_window.GetComboSelection(IDC_BAUD_RATE);
    const uint32_t vendorId = ParseHexId(m_strVid);
    const uint32_t productId = ParseHexId(m_strPid);
    m_strVid = FormatHexId(vendorId);
    m_strPid = FormatHexId(productId);
    const auto udpPort = static_cast<uint16_t>(m_nUdpPort & 0xFFFF);
    // The link takes the address in network byte order, the control holds it the other way.
    const uint32_t address = NetworkOrder(m_dwIpAddress);
    UpdateData(false);

    LinkTarget target = LinkTarget::Usb(vendorId, productId);
    if (m_nLinkType == LINK_SERIAL)
        target = LinkTarget::SerialPort(portIndex, baudIndex);
    else if (m_nLinkType == LINK_UDP)
        target = LinkTarget::Udp(address, udpPort);
    // A link that did not open has told the user why.
    const ConnectResult result = Connect(target);
    if (result == ConnectResult::link_failed)
        return;
    if (result == ConnectResult::no_worker) {
        // Without a worker no request would ever be sent or answered: say so and leave the
        // window idle, so that Connect can simply be pressed again.
        ShowMessageBox("The connection could not be started: the system refused a new thread.", "",
                       MB_OK | MB_ICONERROR);
        return;
    }
    m_window.SetTimer(IDT_PROGRESS, PROGRESS_PERIOD_MS);
    EnableOperationButtons(false);
}

// Any version answer turns the window into its connected state (the session has written its
// lines, emptying the log first for the first answer after Connect).
void CQuorlinDlgLogic::OnVersionResponse() {
    m_window.EnableItem(IDC_LOAD_HEX_FILE, true);
    m_window.EnableItem(IDC_ERASE, true);
    m_bConnected = 1;
    m_window.SetItemText(IDC_CONNECT, "Disconnect");
    m_window.EnableItem(IDC_BAUD_RATE, false);
    m_window.EnableItem(IDC_COM_PORT, false);
    m_window.EnableItem(IDC_VID, false);
    m_window.EnableItem(IDC_PID, false);
    m_window.EnableItem(IDC_BOOTLOADER_VER, true);
}

// ---- device removal --------------------------------------------------------------------

int CQuorlinDlgLogic::OnDeviceChange(uintptr_t nEventType, const DeviceChangeRecord* record) {
    if (record == nullptr || record->deviceType != DBT_DEVTYP_DEVICEINTERFACE)
        return 1;
    // The removal events, from the query to the type-specific one; arrival and the rest are
    // ignored.
    if (nEventType < DBT_DEVICEQUERYREMOVE || nEventType > DBT_DEVICETYPESPECIFIC)
        return 1;
    // The window's own Connect button: Disconnect once connected; while the bootloader is
    // awaited, the device was reset as asked, and the window opens its link again at once.
    if (m_session.IsRemovalOf(m_nLinkType, record->devicePath.c_str()))
        OnBnClickedConnect();
    return 1;
}
