#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "links/HidBackend.h"

// A present HID device with the requested IDs, as a listing shows it.
struct HidDeviceEntry : HidDeviceInfo {
    // The device could be opened for reading and writing just now.
    bool accessible = false;
    // Why not, as an errno value (EACCES: the permission rule is missing); 0 when accessible.
    int error = 0;
};

// Which of the devices with the IDs a link may open: each key that is not empty must match.
// No key: any device with the IDs.
struct HidDeviceChoice {
    std::string path;
    std::string serialNumber;
    std::string location;

    bool Any() const { return path.empty() && serialNumber.empty() && location.empty(); }
    // Paths are compared as SameDevicePath compares them.
    bool Matches(const HidDeviceInfo& device) const;
};

// Whether two device paths name the same device: without case, as Windows names its device
// paths in either case.
bool SameDevicePath(const std::string& a, const std::string& b);

// The present HID devices with the IDs, in enumeration order, each opened once through the
// HID seam to learn whether the user may use it, and closed again. IDs above 0xFFFF match no
// device. Empty when there is none.
std::vector<HidDeviceEntry> ListHidDevices(HidBackend& backend, uint32_t vendorId,
                                           uint32_t productId);
// The same devices as the system enumerates them, none of them opened.
std::vector<HidDeviceInfo> FindHidDevices(HidBackend& backend, uint32_t vendorId,
                                          uint32_t productId);

// The message the link shows when no device with the IDs is present (defined beside the link);
// `ostrel-flash list` says the same. With a choice, the message names what was asked for beside
// the IDs.
std::string HidNotFoundText(uint32_t vendorId, uint32_t productId,
                            const HidDeviceChoice& choice = {});
