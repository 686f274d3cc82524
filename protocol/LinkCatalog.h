#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "links/DeviceMonitor.h"
#include "links/HidDeviceList.h"
#include "links/SerialPortList.h"

class HidBackend;
class MessageTarget;

// What a front end may know of the links without opening one: the serial rates and how this
// system names its ports, and the USB HID devices present and how one is chosen. Front ends open
// links through the engine and learn about them here, never from the links themselves.

// The rates a serial connection may run at, in the serial link's table order: a rate's
// position is the baud index that the engine's OpenLink takes.
std::span<const uint32_t> SerialRates();
// The rate a connection starts from: the table's entry at DEFAULT_BAUD_INDEX.
inline constexpr uint32_t DEFAULT_SERIAL_RATE = 115200;
// One typical port of this system ("COM3", "/dev/ttyUSB0") and the kinds of port a path may
// name, for help texts.
const char* SerialPortExample();
const char* SerialPortExamples();
// Two paths that open the same serial port give the same key (the serial link's PortKey).
std::string SerialPortKey(const std::string& path);
// The serial ports present, with what the system knows of a USB adapter behind each; none of
// them is opened for use.
std::vector<SerialPortInfo> ListSerialPorts();

// The present USB HID devices with the IDs, each opened once to learn whether the user may use
// it, through `backend` or, when null, the system's HID library.
std::vector<HidDeviceEntry> ListUsbDevices(HidBackend* backend, uint32_t vendorId,
                                           uint32_t productId);
// The present USB HID devices with the IDs as the system describes them, none of them opened.
std::vector<HidDeviceInfo> FindUsbDevices(HidBackend* backend, uint32_t vendorId,
                                          uint32_t productId);
// Posts the arrival and removal of USB HID devices to `target` while the registration lives
// (WM_DEVICECHANGE, DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE, the device's path as the
// data): `backend`'s own notices, or with none the system's device monitor. Null when no
// watch could be set up.
std::unique_ptr<DeviceChangeRegistration> WatchUsbDevices(HidBackend* backend,
                                                          MessageTarget* target);
// The line that says no device with the IDs (and, when given, the choice) is present.
std::string UsbNotFoundText(uint32_t vendorId, uint32_t productId,
                            const HidDeviceChoice& choice = {});
// What to do about a device the user may not open (on Linux, the udev rule to install); empty
// where the system has nothing to add.
std::string UsbAccessAdvice();
