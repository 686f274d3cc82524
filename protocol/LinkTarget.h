#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "links/HidDeviceList.h"

enum LinkType : int32_t { LINK_USB_HID = 0, LINK_SERIAL = 1, LINK_UDP = 2 };

// What a connection opens: one link and its settings. Only the fields of its type are read.
struct LinkTarget {
    LinkType type = LINK_USB_HID;

    // USB HID: the IDs, and which of the devices with them may be taken.
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    HidDeviceChoice usbChoice;

    // Serial: an entry of the port table (COM1 ... COM9), or, when `serialPath` is not empty, a
    // device path outside it; the rate as an index into the serial link's table.
    int portIndex = 0;
    std::string serialPath;
    int baudIndex = 0;

    // UDP: the device's IPv4 address in network byte order, and its port.
    uint32_t udpAddress = 0;
    uint16_t udpPort = 0;

    static LinkTarget Usb(uint32_t vendorId, uint32_t productId, HidDeviceChoice choice = {}) {
        LinkTarget target;
        target.vendorId = vendorId;
        target.productId = productId;
        target.usbChoice = std::move(choice);
        return target;
    }
    static LinkTarget SerialPort(int portIndex, int baudIndex) {
        LinkTarget target;
        target.type = LINK_SERIAL;
        target.portIndex = portIndex;
        target.baudIndex = baudIndex;
        return target;
    }
    static LinkTarget SerialPath(std::string path, int baudIndex) {
        LinkTarget target;
        target.type = LINK_SERIAL;
        target.serialPath = std::move(path);
        target.baudIndex = baudIndex;
        return target;
    }
    static LinkTarget Udp(uint32_t address, uint16_t port) {
        LinkTarget target;
        target.type = LINK_UDP;
        target.udpAddress = address;
        target.udpPort = port;
        return target;
    }
};
