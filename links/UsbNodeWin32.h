#pragma once
#include <string>

// Windows only: the USB device a node of the configuration manager's device tree belongs to.
// Nodes are the manager's device instance handles (DEVINST).

// The USB device node at or above `node`: the first node whose ID is "USB\VID_..." without a
// composite device's interface mark ("&MI_00"). Its ID goes to `deviceId`. False for a node
// that is not on USB.
bool FindUsbDeviceNode(unsigned long node, unsigned long& usbDevice, std::string& deviceId);

// Where a USB device node is plugged in: the first of its location paths
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"), the chain of ports from the host
// controller, which stays the same for a socket; else its location information
// ("Port_#0003.Hub_#0002"); else empty.
std::string UsbNodeLocation(unsigned long usbDevice);
