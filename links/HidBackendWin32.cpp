// The seam's backend on Windows: SetupAPI finds the present HID interfaces, the configuration
// manager the USB device each belongs to and where that is plugged in, the HID class library
// ("HID.DLL", loaded at run time from the system folder) names their class and reads their IDs
// and strings, and each device is opened twice: once for plain writes, once for overlapped reads
// that wait a bounded time, together with the link's wake-up, and are cancelled when nothing
// came.
#include "links/HidBackend.h"
#include "links/HidLibraryWin32.h"
#include "links/OverlappedReadWin32.h"
#include "links/UsbNodeWin32.h"
#include "platform/WakePipe.h"
#include "platform/WideText.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>
// mingw-w64's hidsdi.h declares C functions without a C++ guard of its own.
extern "C" {
#include <hidsdi.h>
}

#include <cerrno>
#include <cstring>
#include <memory>

struct HidDeviceHandle {
    HANDLE write = INVALID_HANDLE_VALUE;
    HANDLE read = INVALID_HANDLE_VALUE;
    std::unique_ptr<COverlappedRead> reader; // the reads from `read`
};

namespace {

// The largest input report taken: the report ID and 64 data bytes.
constexpr DWORD REPORT_BUFFER_SIZE = 65;
// A USB string descriptor holds at most 126 UTF-16 code units; one more for the terminator.
constexpr ULONG STRING_UNITS = 127;
// Where the USB device a HID interface belongs to is plugged in (see UsbNodeWin32.h). The
// interface's node sits below the USB device, with the node of a composite device's interface
// ("USB\VID_...&MI_00\...") between them. Empty for a device that is not on USB.
std::string UsbLocation(DEVINST node) {
    unsigned long usb = 0;
    std::string id;
    return FindUsbDeviceNode(node, usb, id) ? UsbNodeLocation(usb) : "";
}

class Win32HidBackend final : public HidBackend {
public:
    Win32HidBackend() {
        m_library = static_cast<HMODULE>(LoadHidLibrary());
        if (m_library != nullptr) {
            m_getHidGuid = reinterpret_cast<GetHidGuidFunction>(
                reinterpret_cast<void*>(GetProcAddress(m_library, "HidD_GetHidGuid")));
            m_getAttributes = reinterpret_cast<GetAttributesFunction>(
                reinterpret_cast<void*>(GetProcAddress(m_library, "HidD_GetAttributes")));
            m_getSerialNumber = StringFunction("HidD_GetSerialNumberString");
            m_getManufacturer = StringFunction("HidD_GetManufacturerString");
            m_getProduct = StringFunction("HidD_GetProductString");
        }
    }

    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> devices;
        if (m_getHidGuid == nullptr || m_getAttributes == nullptr)
            return devices;
        GUID hidGuid;
        m_getHidGuid(&hidGuid);
        HDEVINFO set =
            SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return devices;
        SP_DEVICE_INTERFACE_DATA interface {};
        interface.cbSize = sizeof interface;
        for (DWORD index = 0;
             SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interface); ++index) {
            HidDeviceInfo info;
            SP_DEVINFO_DATA node{};
            node.cbSize = sizeof node;
            if (InterfacePath(set, interface, info.path, node) && ReadDescription(info)) {
                info.location = UsbLocation(node.DevInst);
                devices.push_back(std::move(info));
            }
        }
        SetupDiDestroyDeviceInfoList(set);
        return devices;
    }

    HidDeviceHandle* Open(const std::string& path, int* error) override {
        auto* device = new HidDeviceHandle;
        device->write = OpenPath(path, 0);
        device->read = device->write != INVALID_HANDLE_VALUE ? OpenPath(path, FILE_FLAG_OVERLAPPED)
                                                             : INVALID_HANDLE_VALUE;
        if (device->read == INVALID_HANDLE_VALUE) {
            *error = OpenError(GetLastError());
            Close(device);
            return nullptr;
        }
        device->reader = std::make_unique<COverlappedRead>(device->read);
        if (!device->reader->IsValid()) {
            *error = EIO;
            Close(device);
            return nullptr;
        }
        return device;
    }

    int Write(HidDeviceHandle* device, const uint8_t* report, size_t length) override {
        DWORD written = 0;
        if (!WriteFile(device->write, report, static_cast<DWORD>(length), &written, nullptr))
            return -1;
        return static_cast<int>(written);
    }

    int ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs) override {
        return ReadReport(device, data, length, timeoutMs, nullptr);
    }

    bool HasWakeableRead() const override { return true; }

    // The wake-up's event handle is kept in the descriptor's place (see WakePipeWin32.cpp); an
    // automatic-reset event, so the wait that it ends takes it.
    int ReadTimeoutOrWake(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs,
                          CWakePipe& wake) override {
        const HANDLE event =
            wake.Fd() != -1 ? reinterpret_cast<HANDLE>(static_cast<intptr_t>(wake.Fd())) : nullptr;
        return ReadReport(device, data, length, timeoutMs, event);
    }

    void Close(HidDeviceHandle* device) override {
        if (device->write != INVALID_HANDLE_VALUE)
            CloseHandle(device->write);
        // No read is pending: each one has ended before its call returned.
        device->reader.reset();
        if (device->read != INVALID_HANDLE_VALUE)
            CloseHandle(device->read);
        delete device;
    }

private:
    using GetHidGuidFunction = void(__stdcall*)(GUID*);
    using GetAttributesFunction = BOOLEAN(__stdcall*)(HANDLE, HIDD_ATTRIBUTES*);
    using GetStringFunction = BOOLEAN(__stdcall*)(HANDLE, PVOID, ULONG);

    GetStringFunction StringFunction(const char* name) const {
        return reinterpret_cast<GetStringFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_library, name)));
    }

    // A string the device may not have: empty then.
    static std::string ReadString(GetStringFunction get, HANDLE device) {
        wchar_t text[STRING_UNITS + 1] = {};
        if (get == nullptr || !get(device, text, STRING_UNITS * sizeof(wchar_t)))
            return "";
        text[STRING_UNITS] = 0;
        return Narrow(text);
    }

    // One input report: its ID first, and the caller gets the data bytes after it. A report
    // that completed just as the wait ended is delivered as well (see COverlappedRead).
    static int ReadReport(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs,
                          HANDLE wake) {
        uint8_t report[REPORT_BUFFER_SIZE] = {};
        const int got =
            device->reader->Read(report, REPORT_BUFFER_SIZE, static_cast<DWORD>(timeoutMs), wake);
        if (got <= 1)
            return got < 0 ? -1 : 0;
        const size_t count =
            static_cast<size_t>(got - 1) < length ? static_cast<size_t>(got - 1) : length;
        for (size_t i = 0; i < count; ++i)
            data[i] = report[i + 1];
        return static_cast<int>(count);
    }

    // The reasons the link and the listing tell apart, in the errno values they use on every
    // system. A HID interface has no permissions for a user to lack: access is denied to one
    // that is held exclusively, by the system (the keyboard and mouse collections of a
    // composite device) or by another program. It is reported as busy, and the link passes
    // over it like any interface that does not open.
    static int OpenError(DWORD error) {
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        default:
            return EIO;
        }
    }

    static HANDLE OpenPath(const std::string& path, DWORD flags) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    }

    // The detail is fetched in two calls: its size first, then the record itself.
    static bool InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface, std::string& path,
                              SP_DEVINFO_DATA& node) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interface, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            return false;
        std::vector<uint8_t> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interface, detail, size, nullptr, &node))
            return false;
        path = detail->DevicePath;
        return true;
    }

    // The IDs and strings are read through a handle without access rights, which the system
    // grants even for a device another program holds (a keyboard, a mouse). An interface whose
    // attributes cannot be read does not match anything and is left out.
    bool ReadDescription(HidDeviceInfo& info) const {
        HANDLE device = CreateFileA(info.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE)
            return false;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const bool ok = m_getAttributes(device, &attributes);
        if (ok) {
            info.vendorId = attributes.VendorID;
            info.productId = attributes.ProductID;
            info.releaseNumber = attributes.VersionNumber;
            info.serialNumber = ReadString(m_getSerialNumber, device);
            info.manufacturer = ReadString(m_getManufacturer, device);
            info.product = ReadString(m_getProduct, device);
        }
        CloseHandle(device);
        return ok;
    }

    HMODULE m_library = nullptr;
    GetHidGuidFunction m_getHidGuid = nullptr;
    GetAttributesFunction m_getAttributes = nullptr;
    GetStringFunction m_getSerialNumber = nullptr;
    GetStringFunction m_getManufacturer = nullptr;
    GetStringFunction m_getProduct = nullptr;
};

} // namespace

HidBackend& SystemHidBackend() {
    static Win32HidBackend backend;
    return backend;
}

// The system backend reports no permission errors (see OpenError): there is nothing to advise.
std::string HidAccessAdvice() {
    return "";
}
