// The seam's backend on Windows: the HID library (HidLibraryWin32.h: SetupAPI, the
// configuration manager and the HID class library, "HID.DLL") finds the present HID interfaces
// and describes them, and each device is opened twice: once for overlapped writes that wait a
// bounded time, once for overlapped reads that wait a bounded time, together with the link's
// wake-up. A read or write that has not ended in its time is cancelled.
#include "links/DeviceMonitor.h"
#include "links/HidBackend.h"
#include "links/HidLibraryWin32.h"
#include "links/OverlappedReadWin32.h"
#include "platform/WakePipe.h"

#include <windows.h>

#include <cerrno>
#include <memory>

struct HidDeviceHandle {
    HANDLE write = INVALID_HANDLE_VALUE;
    HANDLE read = INVALID_HANDLE_VALUE;
    HANDLE written = nullptr;                // the event each write signals when it ends
    std::unique_ptr<COverlappedRead> reader; // the reads from `read`
};

namespace {

// The reports of the device: the report ID and 64 data bytes, in and out. A collection with
// other lengths under the same IDs (another interface of a composite firmware) is not the
// bootloader's.
constexpr uint16_t REPORT_LENGTH = 65;
// The longest a write of one report waits for the device to take it, as long as a read waits
// for one: a device that takes no output reports (its firmware wedged with USB still up) makes
// the try fail instead of holding the worker.
constexpr DWORD WRITE_TIMEOUT_MS = 100;

class Win32HidBackend final : public HidBackend {
public:
    explicit Win32HidBackend(HidLibrary& library) : m_library(library) {}

    std::vector<HidDeviceInfo> Enumerate() override { return Describe(nullptr); }

    std::vector<HidDeviceInfo> EnumerateWithIds(uint16_t vendorId, uint16_t productId) override {
        const Ids ids{vendorId, productId};
        return Describe(&ids);
    }

    HidDeviceHandle* Open(const std::string& path, int* error) override {
        // The report lengths first: a collection of other lengths is passed over like one that
        // cannot be opened, before a handle that queues its input reports exists.
        if (const int lengthsError = CheckReportLengths(path)) {
            *error = lengthsError;
            return nullptr;
        }
        auto* device = new HidDeviceHandle;
        // Each handle with the access it is used for: one with read access has the system
        // queue input reports for it, which the write handle would never take.
        device->write = OpenPath(path, GENERIC_WRITE);
        device->read = device->write != INVALID_HANDLE_VALUE ? OpenPath(path, GENERIC_READ)
                                                             : INVALID_HANDLE_VALUE;
        if (device->read == INVALID_HANDLE_VALUE) {
            *error = OpenError(GetLastError());
            Close(device);
            return nullptr;
        }
        // Manual reset, as overlapped I/O wants.
        device->written = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        device->reader = std::make_unique<COverlappedRead>(device->read);
        if (device->written == nullptr || !device->reader->IsValid()) {
            *error = EIO;
            Close(device);
            return nullptr;
        }
        return device;
    }

    // A write the device has not taken within WRITE_TIMEOUT_MS is cancelled and waited for
    // to its end: the report is not sent, and the call fails.
    int Write(HidDeviceHandle* device, const uint8_t* report, size_t length) override {
        OVERLAPPED pending{};
        pending.hEvent = device->written;
        DWORD written = 0;
        if (WriteFile(device->write, report, static_cast<DWORD>(length), &written, &pending))
            return static_cast<int>(written);
        if (GetLastError() != ERROR_IO_PENDING)
            return -1;
        if (WaitForSingleObject(device->written, WRITE_TIMEOUT_MS) != WAIT_OBJECT_0)
            CancelIo(device->write);
        // A write that completed before the cancel took effect has sent its report.
        if (!GetOverlappedResult(device->write, &pending, &written, TRUE))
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
        // No read or write is pending: each one has ended before its call returned.
        if (device->write != INVALID_HANDLE_VALUE)
            CloseHandle(device->write);
        if (device->written != nullptr)
            CloseHandle(device->written);
        device->reader.reset();
        if (device->read != INVALID_HANDLE_VALUE)
            CloseHandle(device->read);
        delete device;
    }

    std::unique_ptr<RemovalRegistration>
    WatchRemoval(HidDeviceHandle* device, const std::string& path, MessageTarget* target) override {
        return RegisterDeviceRemoval(target, device->read, path);
    }

private:
    struct Ids {
        uint16_t vendorId;
        uint16_t productId;
    };

    // The attributes ask the device nothing; its strings and where it is plugged in are read
    // only for the interfaces with the IDs (all of them without). An interface whose
    // attributes cannot be read matches nothing and is left out.
    std::vector<HidDeviceInfo> Describe(const Ids* ids) {
        std::vector<HidDeviceInfo> devices;
        for (const HidLibrary::Interface& interface : m_library.Interfaces()) {
            void* query = m_library.OpenForQuery(interface.path);
            if (query == nullptr)
                continue;
            HidDeviceInfo info;
            info.path = interface.path;
            const bool described =
                m_library.Attributes(query, info.vendorId, info.productId, info.releaseNumber) &&
                (ids == nullptr ||
                 (info.vendorId == ids->vendorId && info.productId == ids->productId));
            if (described) {
                info.serialNumber = m_library.String(query, HidLibrary::Text::serialNumber);
                info.manufacturer = m_library.String(query, HidLibrary::Text::manufacturer);
                info.product = m_library.String(query, HidLibrary::Text::product);
            }
            m_library.Release(query);
            if (described) {
                info.location = m_library.Location(interface.node);
                devices.push_back(std::move(info));
            }
        }
        return devices;
    }

    // 0 when the collection's reports are the bootloader's, else the errno value Open fails
    // with.
    int CheckReportLengths(const std::string& path) {
        void* query = m_library.OpenForQuery(path);
        if (query == nullptr)
            return OpenError(GetLastError());
        uint16_t input = 0, output = 0;
        const bool read = m_library.ReportLengths(query, input, output);
        m_library.Release(query);
        return read && input == REPORT_LENGTH && output == REPORT_LENGTH ? 0 : ENOTSUP;
    }

    // One input report: its ID first, and the caller gets the data bytes after it. A report
    // that completed just as the wait ended is delivered as well (see COverlappedRead).
    static int ReadReport(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs,
                          HANDLE wake) {
        uint8_t report[REPORT_LENGTH] = {};
        const int got =
            device->reader->Read(report, REPORT_LENGTH, static_cast<DWORD>(timeoutMs), wake);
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

    static HANDLE OpenPath(const std::string& path, DWORD access) {
        return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }

    HidLibrary& m_library;
};

} // namespace

void* Win32HidFileHandle(HidDeviceHandle* device) {
    return device->read;
}

std::unique_ptr<HidBackend> MakeWin32HidBackend(HidLibrary& library) {
    return std::make_unique<Win32HidBackend>(library);
}

HidBackend& SystemHidBackend() {
    static Win32HidBackend backend(SystemHidLibrary());
    return backend;
}

// The system backend reports no permission errors (see OpenError): there is nothing to advise.
std::string HidAccessAdvice() {
    return "";
}
