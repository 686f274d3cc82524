// The seam's backend over the system's HID library (hidraw).
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "links/HidBackend.h"
#include "links/UdevRule.h"

namespace {

class HidapiBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> devices;
        if (!Initialised())
            return devices;
        hid_device_info* list = hid_enumerate(0, 0);
        for (const hid_device_info* it = list; it != nullptr; it = it->next) {
            HidDeviceInfo info;
            info.path = it->path != nullptr ? it->path : "";
            info.vendorId = it->vendor_id;
            info.productId = it->product_id;
            devices.push_back(std::move(info));
        }
        hid_free_enumeration(list);
        return devices;
    }

    HidDeviceHandle* Open(const std::string& path, int* error) override {
        if (!Initialised()) {
            *error = ENODEV;
            return nullptr;
        }
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr)
            *error = OpenError(path);
        return reinterpret_cast<HidDeviceHandle*>(device);
    }

    int Write(HidDeviceHandle* device, const uint8_t* report, size_t length) override {
        return hid_write(reinterpret_cast<hid_device*>(device), report, length);
    }

    int ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs) override {
        return hid_read_timeout(reinterpret_cast<hid_device*>(device), data, length, timeoutMs);
    }

    void Close(HidDeviceHandle* device) override {
        hid_close(reinterpret_cast<hid_device*>(device));
    }

private:
    // The library does not promise errno after a failed open (it formats its own error text,
    // which may allocate), so the reason is asked of the node itself: EACCES when the
    // permission rule is missing. A node that opens now failed for another reason.
    static int OpenError(const std::string& path) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return errno != 0 ? errno : EIO;
        close(fd);
        return EIO;
    }

    // The library is set up once, on first use, and left for the life of the process.
    static bool Initialised() {
        static const bool ok = hid_init() == 0;
        return ok;
    }
};

} // namespace

HidBackend& SystemHidBackend() {
    static HidapiBackend backend;
    return backend;
}

// hidraw nodes belong to root unless a udev rule gives the user at the seat access.
std::string HidAccessAdvice() {
    return "Install the udev rule " + UdevRulePath() +
           " (see README), then unplug and replug the device.";
}
