// The seam's backend over the system's HID library (hidraw); where each device is plugged in
// comes from the device manager (libudev).
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "links/HidBackend.h"
#include "links/UdevRule.h"

namespace {

// The library's texts are wide strings, which on Linux hold one code point each; the tool
// keeps UTF-8. A value that is no code point becomes U+FFFD.
std::string Utf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr)
        return out;
    for (; *text != 0; ++text) {
        uint32_t c = static_cast<uint32_t>(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The USB device a hidraw node belongs to is named by its port chain ("1-2.3": bus 1, port 2
// of the root hub, port 3 of the hub behind it), which the kernel keeps for the socket across
// plug-ins. The node's own name ("hidraw3") finds it in the device manager; a node that is not
// on USB (Bluetooth, I2C) has no such parent and no location.
std::string UsbLocation(udev* context, const std::string& nodePath) {
    if (context == nullptr)
        return "";
    const std::size_t slash = nodePath.rfind('/');
    const std::string name = slash == std::string::npos ? nodePath : nodePath.substr(slash + 1);
    udev_device* node = udev_device_new_from_subsystem_sysname(context, "hidraw", name.c_str());
    if (node == nullptr)
        return "";
    std::string location;
    // The parent belongs to the node and goes with it.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device"))
        if (const char* sysname = udev_device_get_sysname(usb))
            location = sysname;
    udev_device_unref(node);
    return location;
}

class HidapiBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> devices;
        if (!Initialised())
            return devices;
        udev* context = udev_new();
        hid_device_info* list = hid_enumerate(0, 0);
        for (const hid_device_info* it = list; it != nullptr; it = it->next) {
            HidDeviceInfo info;
            info.path = it->path != nullptr ? it->path : "";
            info.vendorId = it->vendor_id;
            info.productId = it->product_id;
            info.serialNumber = Utf8(it->serial_number);
            info.manufacturer = Utf8(it->manufacturer_string);
            info.product = Utf8(it->product_string);
            info.releaseNumber = it->release_number;
            info.location = UsbLocation(context, info.path);
            devices.push_back(std::move(info));
        }
        hid_free_enumeration(list);
        if (context != nullptr)
            udev_unref(context);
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
