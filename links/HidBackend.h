#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The narrow seam under the USB HID link: every enumeration, open, write, timed read and close
// goes through the backend the link was given. Programs use the system's HID library; tests and the
// simulator's in-process mode put a simulated device behind it.

// A device as a backend handle names it; opaque to the link.
struct HidDeviceHandle;

struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every present HID interface, in the system's enumeration order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Opens a device for reading and writing; null on failure with errno-style code in
    // *error (EACCES when the permissions keep the user out).
    virtual HidDeviceHandle* Open(const std::string& path, int* error) = 0;
    // Sends one output report: the report ID first, then the report's data. Returns the bytes
    // written or -1.
    virtual int Write(HidDeviceHandle* device, const uint8_t* report, size_t length) = 0;
    // Waits at most timeoutMs for one input report and copies its data (without report ID
    // for a device without numbered reports) into data. Returns the bytes copied, 0 after the
    // time-out, -1 on failure. Nothing stays pending after it returns.
    virtual int ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length,
                            int timeoutMs) = 0;
    virtual void Close(HidDeviceHandle* device) = 0;
};

// The system's own backend: hidapi over hidraw on Linux, SetupAPI and the HID class library
// on Windows. One file per system defines it.
HidBackend& SystemHidBackend();
