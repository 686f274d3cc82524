#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HidBackend;
struct HidDeviceHandle;

// The HID class library, "HID.DLL", loaded at run time by name for the device search and for
// the removal notification. Returns its module handle (an HMODULE), or null when it cannot be
// loaded. The module stays loaded for the rest of the program.
void* LoadHidLibrary();

// What the Windows HID backend asks of the system to find and describe HID interfaces:
// SetupAPI's list of them, and the HID class library's attributes, strings and report lengths,
// read through a handle without access rights. The program uses SystemHidLibrary(); tests give
// a fake that counts the calls and plays the devices.
class HidLibrary {
public:
    enum class Text { serialNumber, manufacturer, product };
    struct Interface {
        std::string path;
        unsigned long node = 0; // the interface's node in the device tree (a DEVINST)
    };

    virtual ~HidLibrary() = default;
    // Every present HID interface, in the system's order.
    virtual std::vector<Interface> Interfaces() = 0;
    // A handle to query the interface through, or null when it cannot be opened; Release
    // closes it.
    virtual void* OpenForQuery(const std::string& path) = 0;
    virtual void Release(void* handle) = 0;
    // HidD_GetAttributes: the IDs and the release number, which the system keeps; the device
    // is asked nothing.
    virtual bool Attributes(void* handle, uint16_t& vendorId, uint16_t& productId,
                            uint16_t& releaseNumber) = 0;
    // One of the device's strings, UTF-8, empty when it has none. A request to the device
    // that has no time-out: a wedged device holds the caller for seconds.
    virtual std::string String(void* handle, Text which) = 0;
    // The collection's input and output report lengths (HidP_GetCaps), report ID included.
    virtual bool ReportLengths(void* handle, uint16_t& input, uint16_t& output) = 0;
    // Where the USB device an interface belongs to is plugged in; empty when it is not on USB.
    virtual std::string Location(unsigned long node) = 0;
};

// The system's library: SetupAPI, the configuration manager and HID.DLL.
HidLibrary& SystemHidLibrary();

// A Windows HID backend that finds its devices through `library`, which must outlive it. The
// system's backend is the one over SystemHidLibrary().
std::unique_ptr<HidBackend> MakeWin32HidBackend(HidLibrary& library);
// The file handle of an open device that its removal registration watches (a HANDLE).
void* Win32HidFileHandle(HidDeviceHandle* device);
