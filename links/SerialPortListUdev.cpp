// The serial ports as the device manager (libudev) knows them: the "tty" subsystem's devices
// with hardware behind them, and for a USB adapter the USB device it belongs to.
#include <libudev.h>

#include <cstdlib>
#include <cstring>

#include "links/SerialPortList.h"

namespace {

std::string Attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr ? value : "";
}

uint16_t HexAttribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr ? static_cast<uint16_t>(std::strtoul(value, nullptr, 16)) : 0;
}

// Most ttys are no port: virtual consoles, the console, ptmx and pseudo-terminals have no
// device behind them. The kernel also makes ttyS0 to ttyS3 (nr_uarts of them) for the 8250
// driver's legacy probe whether or not a UART answers there; those hang off the driver's own
// "serial8250" platform device, while a port the firmware describes (ACPI, PCI, a device tree
// node) hangs off that description. Listing the placeholders would offer ports that never
// open, so a tty counts only with a parent device other than serial8250.
bool IsRealPort(udev_device* tty) {
    udev_device* parent = udev_device_get_parent(tty);
    if (parent == nullptr)
        return false;
    const char* subsystem = udev_device_get_subsystem(parent);
    const char* name = udev_device_get_sysname(parent);
    return !(subsystem != nullptr && std::strcmp(subsystem, "platform") == 0 && name != nullptr &&
             std::strcmp(name, "serial8250") == 0);
}

SerialPortInfo Describe(udev_device* tty, const char* node) {
    SerialPortInfo port;
    port.path = node;
    // The parent belongs to the tty's device and goes with it.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (usb == nullptr)
        return port;
    port.usb = true;
    port.vendorId = HexAttribute(usb, "idVendor");
    port.productId = HexAttribute(usb, "idProduct");
    port.serialNumber = Attribute(usb, "serial");
    port.manufacturer = Attribute(usb, "manufacturer");
    port.product = Attribute(usb, "product");
    if (const char* sysname = udev_device_get_sysname(usb))
        port.location = sysname;
    return port;
}

} // namespace

std::vector<SerialPortInfo> SystemSerialPorts() {
    std::vector<SerialPortInfo> ports;
    udev* context = udev_new();
    if (context == nullptr)
        return ports;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate != nullptr && udev_enumerate_add_match_subsystem(enumerate, "tty") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* tty =
                udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (tty == nullptr)
                continue;
            const char* node = udev_device_get_devnode(tty);
            if (node != nullptr && IsRealPort(tty))
                ports.push_back(Describe(tty, node));
            udev_device_unref(tty);
        }
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    SortSerialPorts(ports);
    return ports;
}
