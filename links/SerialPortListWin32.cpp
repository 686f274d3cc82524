// The serial ports on Windows: the serial link's own port names (COM1 to COM25), each kept
// when the system has a device behind it, and the Ports class of the device manager (SetupAPI),
// which names each port's device and so the USB adapter a port belongs to.
#include "links/SerialLink.h"
#include "links/SerialPortList.h"
#include "links/UsbNodeWin32.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The device setup class of serial and parallel ports ("Ports").
constexpr GUID PORTS_CLASS = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// A device ID is at most MAX_DEVICE_ID_LEN characters; its registry strings no longer.
constexpr ULONG TEXT_BUFFER_SIZE = 512;

// A port name as --serial takes it: the link's table entries carry the device namespace prefix
// ("\\.\COM3"), which the listing leaves out.
std::string BareName(const char* tableName) {
    const char* prefix = "\\\\.\\";
    return std::strncmp(tableName, prefix, 4) == 0 ? tableName + 4 : tableName;
}

// An open without access rights asks the system only whether the name leads to a device: it
// neither reads, writes nor sets the line. A port another program holds refuses even that,
// with "access denied", and is present all the same. QueryDosDevice would not do: it misses
// the ports that Wine maps from its prefix's dosdevices folder.
bool PortExists(const std::string& name) {
    const std::string device = "\\\\.\\" + name;
    HANDLE port = CreateFileA(device.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

std::string RegistryText(DEVINST node, ULONG property) {
    char buffer[TEXT_BUFFER_SIZE + 2] = {};
    ULONG length = TEXT_BUFFER_SIZE;
    if (CM_Get_DevNode_Registry_PropertyA(node, property, nullptr, buffer, &length, 0) !=
        CR_SUCCESS)
        return "";
    return buffer;
}

// The hexadecimal number after `key` in a device ID ("VID_0403"), 0 without one.
uint16_t IdField(const std::string& id, const char* key) {
    const std::size_t at = id.find(key);
    if (at == std::string::npos)
        return 0;
    return static_cast<uint16_t>(std::strtoul(id.c_str() + at + std::strlen(key), nullptr, 16));
}

// What the device manager tells of the USB adapter behind a port's node. A USB device ID ends
// with the device's serial number when it has one ("USB\VID_0403&PID_6001\A10K3XYZ"); the
// system makes up an instance name with '&' in it for a device without ("5&2A3B4C&0&3"). The
// manufacturer and product are the driver's names for the device: the system keeps the USB
// strings themselves only in part.
void DescribeUsb(DEVINST portNode, SerialPortInfo& port) {
    unsigned long usb = 0;
    std::string id;
    if (!FindUsbDeviceNode(portNode, usb, id))
        return;
    port.usb = true;
    port.vendorId = IdField(id, "VID_");
    port.productId = IdField(id, "PID_");
    if (const std::size_t slash = id.rfind('\\'); slash != std::string::npos) {
        const std::string instance = id.substr(slash + 1);
        if (instance.find('&') == std::string::npos)
            port.serialNumber = instance;
    }
    port.manufacturer = RegistryText(usb, CM_DRP_MFG);
    port.product = RegistryText(usb, CM_DRP_DEVICEDESC);
    port.location = UsbNodeLocation(usb);
}

// The COM name a Ports class device has in its device key ("PortName"); empty for a parallel
// port or a device without one.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& node) {
    HKEY key = SetupDiOpenDevRegKey(set, &node, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return "";
    char name[64] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    const bool ok = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                                     &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
    RegCloseKey(key);
    return ok && std::strncmp(name, "COM", 3) == 0 ? name : "";
}

std::vector<SerialPortInfo> DeviceManagerPorts() {
    std::vector<SerialPortInfo> ports;
    HDEVINFO set = SetupDiGetClassDevsA(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &node); ++index) {
        SerialPortInfo port;
        port.path = PortNameOf(set, node);
        if (port.path.empty())
            continue;
        DescribeUsb(node.DevInst, port);
        ports.push_back(std::move(port));
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

bool SameName(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

std::vector<SerialPortInfo> SystemSerialPorts() {
    std::vector<SerialPortInfo> ports = DeviceManagerPorts();
    for (int i = 0; i < CSerialLink::PORT_COUNT; ++i) {
        char entry[CSerialLink::PORT_NAME_SIZE];
        std::snprintf(entry, sizeof entry, CSerialLink::PORT_NAME_FORMAT,
                      CSerialLink::FIRST_PORT_NUMBER + i);
        SerialPortInfo port;
        port.path = BareName(entry);
        bool known = false;
        for (const SerialPortInfo& found : ports)
            known = known || SameName(found.path, port.path);
        if (!known && PortExists(port.path))
            ports.push_back(std::move(port));
    }
    SortSerialPorts(ports);
    return ports;
}
