#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The narrow seam under the USB HID link: every enumeration, open, write, timed read and close
// goes through the backend the link was given. Programs use the system's HID library; tests and the
// simulator's in-process mode put a simulated device behind it.

// A device as a backend handle names it; opaque to the link.
struct HidDeviceHandle;
class CWakePipe;
class MessageTarget;
class RemovalRegistration;

// What the system tells of a HID interface without opening it for use. The texts are UTF-8
// and empty when the device reports none.
struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serialNumber;
    std::string manufacturer;
    std::string product;
    // The device's release number as its descriptor gives it (binary-coded decimal: 0x0102 is
    // release 1.02).
    uint16_t releaseNumber = 0;
    // Where the device is plugged in: the chain of ports from the host controller, which stays
    // the same when a device is plugged into the same socket again or re-enumerates after a
    // reset ("1-2.3" on Linux, the system's location path on Windows). Empty when the system
    // does not say, as for a device that is not on USB.
    std::string location;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every present HID interface, in the system's enumeration order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // The present HID interfaces with the IDs, in the same order. A system that must ask a
    // device for its strings asks only these (asking every device on the machine costs the time
    // of the slowest); the default takes them from Enumerate.
    virtual std::vector<HidDeviceInfo> EnumerateWithIds(uint16_t vendorId, uint16_t productId);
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
    // True for a backend whose system can wait on a read and on a wake-up together (Windows:
    // an overlapped read and an event); ReadTimeoutOrWake then waits on both. hidapi's read
    // cannot be woken, and the link reads in short slices instead.
    virtual bool HasWakeableRead() const { return false; }
    // ReadTimeout whose wait also ends, with 0, when `wake` is woken from another thread; the
    // wake-up that ended it is taken. Only called when HasWakeableRead.
    virtual int ReadTimeoutOrWake(HidDeviceHandle* device, uint8_t* data, size_t length,
                                  int timeoutMs, CWakePipe& /*wake*/) {
        return ReadTimeout(device, data, length, timeoutMs);
    }
    virtual void Close(HidDeviceHandle* device) = 0;
    // Posts the removal of an open device to `target` while the registration lives, as the
    // removal messages of links/DeviceMonitor.h with `path`; the device is closed before the
    // registration ends. The system's backends take the system's monitor (on Windows also
    // watching the device's handle: RegisterDeviceRemoval). Null when no watch could be set up.
    virtual std::unique_ptr<RemovalRegistration>
    WatchRemoval(HidDeviceHandle* device, const std::string& path, MessageTarget* target);
    // Posts the arrival and the removal of HID devices to `target` while the registration
    // lives, as the device-change messages of links/DeviceMonitor.h (DeviceChanges::
    // arrivalsAndRemovals) with the path Enumerate gives the device. The system's backends
    // take the system's monitor, which is what this does; a backend with devices of its own
    // tells of their comings and goings itself. Null when no watch could be set up.
    virtual std::unique_ptr<RemovalRegistration> WatchDevices(MessageTarget* target);
};

// The system's own backend: hidapi over hidraw on Linux, SetupAPI and the HID class library
// on Windows. One file per system defines it.
HidBackend& SystemHidBackend();
// The backend given, or the system's when none is (null): what a program that may be handed a
// simulated backend lists and watches through.
inline HidBackend& HidBackendOrSystem(HidBackend* backend) {
    return backend != nullptr ? *backend : SystemHidBackend();
}
// What the user can do about a device that refuses access (a permission error from Open), as
// the sentence that ends the messages saying so; defined beside SystemHidBackend. On Linux:
// install the udev rule. Empty on Windows, where a HID device has no permissions to grant.
std::string HidAccessAdvice();
