#include "links/HidLibraryWin32.h"
#include "links/UsbNodeWin32.h"
#include "platform/WideText.h"

#include <windows.h>

#include <setupapi.h>
// mingw-w64's hidsdi.h declares C functions without a C++ guard of its own.
extern "C" {
#include <hidsdi.h>
}

#include <string>

// Loaded by its full path in the system folder. By name alone the program's own folder and the
// current folder are searched before it, and a file called HID.DLL placed in one of them (next
// to a downloaded ostrel-update.exe, say) would run inside the tool.
void* LoadHidLibrary() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const std::string path = std::string(folder, length) + "\\HID.DLL";
    return LoadLibraryA(path.c_str());
}

namespace {

// A USB string descriptor holds at most 126 UTF-16 code units; one more for the terminator.
constexpr ULONG STRING_UNITS = 127;

template <typename Function> Function LibraryFunction(HMODULE library, const char* name) {
    return library != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))
               : nullptr;
}

class SystemLibrary final : public HidLibrary {
public:
    SystemLibrary() {
        const auto library = static_cast<HMODULE>(LoadHidLibrary());
        m_getHidGuid = LibraryFunction<GetHidGuidFunction>(library, "HidD_GetHidGuid");
        m_getAttributes = LibraryFunction<GetAttributesFunction>(library, "HidD_GetAttributes");
        m_strings[0] = LibraryFunction<GetStringFunction>(library, "HidD_GetSerialNumberString");
        m_strings[1] = LibraryFunction<GetStringFunction>(library, "HidD_GetManufacturerString");
        m_strings[2] = LibraryFunction<GetStringFunction>(library, "HidD_GetProductString");
        m_getPreparsed = LibraryFunction<GetPreparsedFunction>(library, "HidD_GetPreparsedData");
        m_freePreparsed = LibraryFunction<FreePreparsedFunction>(library, "HidD_FreePreparsedData");
        m_getCaps = LibraryFunction<GetCapsFunction>(library, "HidP_GetCaps");
    }

    std::vector<Interface> Interfaces() override {
        std::vector<Interface> interfaces;
        if (m_getHidGuid == nullptr)
            return interfaces;
        GUID hidGuid;
        m_getHidGuid(&hidGuid);
        HDEVINFO set =
            SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return interfaces;
        SP_DEVICE_INTERFACE_DATA interface {};
        interface.cbSize = sizeof interface;
        for (DWORD index = 0;
             SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interface); ++index) {
            Interface found;
            if (InterfacePath(set, interface, found))
                interfaces.push_back(std::move(found));
        }
        SetupDiDestroyDeviceInfoList(set);
        return interfaces;
    }

    // Without access rights, which the system grants even for a device another program holds
    // (a keyboard, a mouse).
    void* OpenForQuery(const std::string& path) override {
        HANDLE device = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        return device != INVALID_HANDLE_VALUE ? device : nullptr;
    }

    void Release(void* handle) override { CloseHandle(handle); }

    bool Attributes(void* handle, uint16_t& vendorId, uint16_t& productId,
                    uint16_t& releaseNumber) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (m_getAttributes == nullptr || !m_getAttributes(handle, &attributes))
            return false;
        vendorId = attributes.VendorID;
        productId = attributes.ProductID;
        releaseNumber = attributes.VersionNumber;
        return true;
    }

    std::string String(void* handle, Text which) override {
        const GetStringFunction get = m_strings[static_cast<int>(which)];
        wchar_t text[STRING_UNITS + 1] = {};
        if (get == nullptr || !get(handle, text, STRING_UNITS * sizeof(wchar_t)))
            return "";
        text[STRING_UNITS] = 0;
        return Narrow(text);
    }

    bool ReportLengths(void* handle, uint16_t& input, uint16_t& output) override {
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (m_getPreparsed == nullptr || m_freePreparsed == nullptr || m_getCaps == nullptr ||
            !m_getPreparsed(handle, &preparsed))
            return false;
        HIDP_CAPS caps{};
        const bool ok = m_getCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
        m_freePreparsed(preparsed);
        input = caps.InputReportByteLength;
        output = caps.OutputReportByteLength;
        return ok;
    }

    // The interface's node sits below the USB device, with the node of a composite device's
    // interface ("USB\VID_...&MI_00\...") between them.
    std::string Location(unsigned long node) override {
        unsigned long usb = 0;
        std::string id;
        return FindUsbDeviceNode(node, usb, id) ? UsbNodeLocation(usb) : "";
    }

private:
    using GetHidGuidFunction = void(__stdcall*)(GUID*);
    using GetAttributesFunction = BOOLEAN(__stdcall*)(HANDLE, HIDD_ATTRIBUTES*);
    using GetStringFunction = BOOLEAN(__stdcall*)(HANDLE, PVOID, ULONG);
    using GetPreparsedFunction = BOOLEAN(__stdcall*)(HANDLE, PHIDP_PREPARSED_DATA*);
    using FreePreparsedFunction = BOOLEAN(__stdcall*)(PHIDP_PREPARSED_DATA);
    using GetCapsFunction = NTSTATUS(__stdcall*)(PHIDP_PREPARSED_DATA, PHIDP_CAPS);

    // The detail is fetched in two calls: its size first, then the record itself.
    static bool InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface, Interface& found) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interface, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            return false;
        std::vector<uint8_t> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA node{};
        node.cbSize = sizeof node;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interface, detail, size, nullptr, &node))
            return false;
        found.path = detail->DevicePath;
        found.node = node.DevInst;
        return true;
    }

    GetHidGuidFunction m_getHidGuid = nullptr;
    GetAttributesFunction m_getAttributes = nullptr;
    GetStringFunction m_strings[3] = {};
    GetPreparsedFunction m_getPreparsed = nullptr;
    FreePreparsedFunction m_freePreparsed = nullptr;
    GetCapsFunction m_getCaps = nullptr;
};

} // namespace

HidLibrary& SystemHidLibrary() {
    static SystemLibrary library;
    return library;
}
