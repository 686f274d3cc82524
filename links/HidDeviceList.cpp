#include "links/HidDeviceList.h"

#include <cerrno>

#include "links/HidBackend.h"

std::vector<HidDeviceEntry> ListHidDevices(HidBackend& backend, uint32_t vendorId,
                                           uint32_t productId) {
    std::vector<HidDeviceEntry> entries;
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        if (info.vendorId != vendorId || info.productId != productId)
            continue;
        HidDeviceEntry entry;
        entry.path = info.path;
        int error = 0;
        if (HidDeviceHandle* device = backend.Open(info.path, &error)) {
            backend.Close(device);
            entry.accessible = true;
        } else {
            // A backend that fails without saying why is reported as an I/O error, so that a
            // refused device never reads as an accessible one.
            entry.error = error != 0 ? error : EIO;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}
