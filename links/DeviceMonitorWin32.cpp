// Device-change notification on Windows: RegisterDeviceNotification for the HID interface
// class, received by a message-only window on a thread of its own, so that a front end without
// a window of its own (the command line) hears of a removal, and a watch of an arrival, the
// same way as the window.
//
// The project's headers come before the system's: <windows.h> defines the message numbers as
// macros with the same values, and once it is in, those names are the system's own.
#include "links/DeviceMonitor.h"
#include "links/DeviceMonitorEvent.h"
#include "links/HidLibraryWin32.h"
#include "platform/MessageTarget.h"

#include <windows.h>

#include <dbt.h>

#include <memory>
#include <string>

namespace {

constexpr const char* WINDOW_CLASS = "OstrelRemovalMonitor";
// How long the answer to the system's request to remove the open device waits for the link to
// close: the front end stops the worker (up to its 1000 ms) and closes the link. Past it the
// answer goes with the handles still open, and the system refuses or asks for a restart.
constexpr DWORD QUERY_REMOVE_WAIT_MS = 3000;

struct Monitor final : RemovalRegistration {
    MessageTarget* target = nullptr;
    DeviceChanges changes = DeviceChanges::removals;
    HANDLE thread = nullptr;
    HANDLE ready = nullptr;
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;
    // The open device's handle, its registration and its path, for a link's registration.
    HANDLE device = nullptr;
    HDEVNOTIFY deviceRegistration = nullptr;
    std::string path;
    bool removalPosted = false; // used on the watching thread only
    // Set when the registration ends: the link has closed the device's handles.
    HANDLE ended = nullptr;

    Monitor() = default;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    // Ends the watching thread's message loop and waits for the thread, which unregisters and
    // destroys its window on the way out. An answer to a removal request that waits for this
    // end is let go first.
    ~Monitor() override {
        if (ended != nullptr)
            SetEvent(ended);
        if (thread != nullptr) {
            if (window != nullptr)
                PostMessageA(window, WM_QUIT, 0, 0);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (ready != nullptr)
            CloseHandle(ready);
        if (ended != nullptr)
            CloseHandle(ended);
    }
};

// The system asks whether the open device may be removed: the device's handle registration is
// ended here, as the system wants before the answer, the removal is posted, and the answer
// waits for the link to close its handles.
void AnswerQueryRemove(Monitor& m) {
    if (m.deviceRegistration != nullptr) {
        UnregisterDeviceNotification(m.deviceRegistration);
        m.deviceRegistration = nullptr;
    }
    if (!m.removalPosted) {
        m.removalPosted = true;
        if (auto posted = DeviceChangeMessage(DBT_DEVICEREMOVECOMPLETE, m.path.c_str()))
            m.target->Post(*posted);
    }
    WaitForSingleObject(m.ended, QUERY_REMOVE_WAIT_MS);
}

// The arrival or removal of a device interface becomes WM_DEVICECHANGE with its interface
// path as the data (DeviceChangeMessage); arrivals only for a registration that asked for them.
bool Wanted(const Monitor& m, WPARAM event) {
    return event == DBT_DEVICEREMOVECOMPLETE ||
           (event == DBT_DEVICEARRIVAL && m.changes == DeviceChanges::arrivalsAndRemovals);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEQUERYREMOVE && lParam != 0) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        auto* m = reinterpret_cast<Monitor*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (m != nullptr && m->device != nullptr && header->dbch_devicetype == DBT_DEVTYP_HANDLE &&
            reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header)->dbch_handle == m->device)
            AnswerQueryRemove(*m);
        return TRUE;
    }
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEREMOVECOMPLETE || wParam == DBT_DEVICEARRIVAL) && lParam != 0) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        auto* m = reinterpret_cast<Monitor*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (m != nullptr && Wanted(*m, wParam) &&
            header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto& broadcast =
                *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
            if (auto posted = DeviceChangeMessage(wParam, broadcast.dbcc_name))
                m->target->Post(*posted);
        }
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool HidInterfaceClass(GUID& guid) {
    const auto library = static_cast<HMODULE>(LoadHidLibrary());
    if (library == nullptr)
        return false;
    using GetHidGuidFunction = void(__stdcall*)(GUID*);
    auto getHidGuid = reinterpret_cast<GetHidGuidFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "HidD_GetHidGuid")));
    if (getHidGuid != nullptr)
        getHidGuid(&guid);
    return getHidGuid != nullptr;
}

DWORD WINAPI Watch(void* argument) {
    auto* m = static_cast<Monitor*>(argument);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = WINDOW_CLASS;
    RegisterClassA(&windowClass); // fails harmlessly when an earlier monitor registered it
    m->window = CreateWindowExA(0, WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    GUID hidGuid;
    if (m->window != nullptr && HidInterfaceClass(hidGuid)) {
        SetWindowLongPtrA(m->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m));
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = hidGuid;
        m->registration =
            RegisterDeviceNotificationA(m->window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        // The device's own handle: without it the system never asks before a removal, and the
        // open handles make it refuse one. A failure leaves the interface's removal reported.
        if (m->registration != nullptr && m->device != nullptr) {
            DEV_BROADCAST_HANDLE handle{};
            handle.dbch_size = sizeof handle;
            handle.dbch_devicetype = DBT_DEVTYP_HANDLE;
            handle.dbch_handle = m->device;
            m->deviceRegistration =
                RegisterDeviceNotificationA(m->window, &handle, DEVICE_NOTIFY_WINDOW_HANDLE);
        }
    }
    SetEvent(m->ready);
    if (m->window == nullptr)
        return 0;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    if (m->deviceRegistration != nullptr)
        UnregisterDeviceNotification(m->deviceRegistration);
    if (m->registration != nullptr)
        UnregisterDeviceNotification(m->registration);
    DestroyWindow(m->window);
    return 0;
}

} // namespace

namespace {
std::unique_ptr<RemovalRegistration> Register(MessageTarget* target, DeviceChanges changes,
                                              HANDLE device, const std::string& path) {
    if (target == nullptr)
        return nullptr;
    auto m = std::make_unique<Monitor>();
    m->target = target;
    m->changes = changes;
    m->device = device;
    m->path = path;
    if (device != nullptr) {
        m->ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (m->ended == nullptr)
            m->device = nullptr;
    }
    m->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m->ready != nullptr)
        m->thread = CreateThread(nullptr, 0, Watch, m.get(), 0, nullptr);
    if (m->thread == nullptr)
        return nullptr;
    // The window and its registration exist before this returns, so that no removal after
    // the open can be missed.
    WaitForSingleObject(m->ready, INFINITE);
    if (m->registration == nullptr)
        return nullptr;
    return m;
}
} // namespace

std::unique_ptr<RemovalRegistration> RegisterDeviceChanges(MessageTarget* target,
                                                           DeviceChanges changes) {
    return Register(target, changes, nullptr, "");
}

std::unique_ptr<RemovalRegistration>
RegisterDeviceRemoval(MessageTarget* target, void* deviceHandle, const std::string& path) {
    return Register(target, DeviceChanges::removals, static_cast<HANDLE>(deviceHandle), path);
}
