#pragma once
#include <cstdint>
#include <string>
#include <vector>

class HidBackend;

// A present HID device with the requested IDs, as a listing shows it.
struct HidDeviceEntry {
    std::string path;
    // The device could be opened for reading and writing just now.
    bool accessible = false;
    // Why not, as an errno value (EACCES: the permission rule is missing); 0 when accessible.
    int error = 0;
};

// The present HID devices with the IDs, in enumeration order, each opened once through the
// HID seam to learn whether the user may use it, and closed again. IDs above 0xFFFF match no
// device. Empty when there is none.
std::vector<HidDeviceEntry> ListHidDevices(HidBackend& backend, uint32_t vendorId,
                                           uint32_t productId);
