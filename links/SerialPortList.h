#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A serial port the system knows, with what it tells of the hardware behind it. The texts are
// UTF-8 and empty when the system has none.
struct SerialPortInfo {
    // What --serial takes to open the port: "/dev/ttyUSB0", "COM3".
    std::string path;
    // The port is a USB serial adapter; the fields below are its USB device's.
    bool usb = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serialNumber;
    std::string manufacturer;
    std::string product;
    // Where the adapter is plugged in, as HidDeviceInfo::location says it.
    std::string location;
};

// The serial ports present, in the order of SortSerialPorts, none of them opened for use. One
// file per system defines it: the device manager (libudev) on Linux, the serial link's COM
// port names and SetupAPI on Windows. Empty when there is none, or the system cannot say.
std::vector<SerialPortInfo> SystemSerialPorts();

// Sorts by path, a number that ends a path by its value: COM2 before COM10, /dev/ttyS2 before
// /dev/ttyS10.
void SortSerialPorts(std::vector<SerialPortInfo>& ports);

// The rates a serial connection may run at, in the serial link's table order: a rate's
// position is the baud index that the engine's OpenLink takes.
std::span<const uint32_t> SerialRates();
// One typical port of this system ("COM3", "/dev/ttyUSB0") and the kinds of port a path may
// name, for help texts.
const char* SerialPortExample();
const char* SerialPortExamples();
// Two paths that open the same serial port give the same key (the serial link's PortKey).
std::string SerialPortKey(const std::string& path);
