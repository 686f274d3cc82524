#include "links/HidDeviceList.h"

#include "links/DeviceMonitor.h"

#include <cctype>
#include <cerrno>

bool SameDevicePath(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool HidDeviceChoice::Matches(const HidDeviceInfo& device) const {
    return (path.empty() || SameDevicePath(path, device.path)) &&
           (serialNumber.empty() || serialNumber == device.serialNumber) &&
           (location.empty() || location == device.location);
}

std::vector<HidDeviceInfo> HidBackend::EnumerateWithIds(uint16_t vendorId, uint16_t productId) {
    std::vector<HidDeviceInfo> devices;
    for (HidDeviceInfo& info : Enumerate()) {
        if (info.vendorId == vendorId && info.productId == productId)
            devices.push_back(std::move(info));
    }
    return devices;
}

std::vector<HidDeviceInfo> FindHidDevices(HidBackend& backend, uint32_t vendorId,
                                          uint32_t productId) {
    // IDs above 0xFFFF can match no 16-bit ID.
    if (vendorId > 0xFFFF || productId > 0xFFFF)
        return {};
    return backend.EnumerateWithIds(static_cast<uint16_t>(vendorId),
                                    static_cast<uint16_t>(productId));
}

std::vector<HidDeviceEntry> ListHidDevices(HidBackend& backend, uint32_t vendorId,
                                           uint32_t productId) {
    std::vector<HidDeviceEntry> entries;
    for (HidDeviceInfo& info : FindHidDevices(backend, vendorId, productId)) {
        HidDeviceEntry entry;
        static_cast<HidDeviceInfo&>(entry) = std::move(info);
        int error = 0;
        if (HidDeviceHandle* device = backend.Open(entry.path, &error)) {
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

std::unique_ptr<RemovalRegistration> HidBackend::WatchRemoval(HidDeviceHandle* /*device*/,
                                                              const std::string& /*path*/,
                                                              MessageTarget* target) {
    return RegisterRemovalNotification(target);
}

std::unique_ptr<RemovalRegistration> HidBackend::WatchDevices(MessageTarget* target) {
    return RegisterDeviceChanges(target, DeviceChanges::arrivalsAndRemovals);
}
