// The Windows HID backend over a fake of the HID library (the system's list of interfaces and
// the HID class library's calls, counted), with named pipes standing in for the devices'
// files where the backend opens them for reading and writing.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/DeviceMonitor.h"
#include "links/HidBackend.h"
#include "links/HidDeviceList.h"
#include "links/HidLibraryWin32.h"
#include "links/HidLink.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MessageRecorder.h"

namespace {

using Clock = std::chrono::steady_clock;
using ostrel::test::MessageBoxRecorder;
using ostrel::test::MessageRecorder;
using std::chrono::milliseconds;

constexpr uint16_t VID = 0x04D8;
constexpr uint16_t PID = 0x003C;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// A named pipe with an instance for each handle the backend opens on a device (two at each
// open, and a closed client's instance is not taken again). Nothing is read from it unless a
// test reads: a write to it then waits as one to a device that takes no output reports.
class DevicePipe {
public:
    DevicePipe() {
        static std::atomic<int> serial{0};
        path = "\\\\.\\pipe\\ostrel-hid-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(serial++);
        for (HANDLE& instance : instances)
            instance = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_BYTE | PIPE_WAIT, INSTANCES, 0, 0, 0, nullptr);
    }
    ~DevicePipe() {
        for (HANDLE instance : instances)
            if (instance != INVALID_HANDLE_VALUE)
                CloseHandle(instance);
    }
    DevicePipe(const DevicePipe&) = delete;
    DevicePipe& operator=(const DevicePipe&) = delete;

    bool IsValid() const {
        for (HANDLE instance : instances)
            if (instance == INVALID_HANDLE_VALUE)
                return false;
        return true;
    }
    // Takes what the device's write handle sends, on whichever of the first two instances it
    // came: the bytes of the first read to end within waitMs, or -1.
    int ReadOnce(DWORD waitMs) {
        OVERLAPPED reads[2] = {};
        HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                            CreateEventA(nullptr, TRUE, FALSE, nullptr)};
        uint8_t buffers[2][128];
        bool started[2] = {};
        for (int i = 0; i < 2; ++i) {
            reads[i].hEvent = events[i];
            started[i] =
                ReadFile(instances[i], buffers[i], sizeof buffers[i], nullptr, &reads[i]) ||
                GetLastError() == ERROR_IO_PENDING;
        }
        const DWORD ended = WaitForMultipleObjects(2, events, FALSE, waitMs);
        int got = -1;
        for (int i = 0; i < 2; ++i) {
            DWORD count = 0;
            if (started[i]) {
                CancelIo(instances[i]);
                if (GetOverlappedResult(instances[i], &reads[i], &count, TRUE) &&
                    ended == WAIT_OBJECT_0 + static_cast<DWORD>(i))
                    got = static_cast<int>(count);
            }
            CloseHandle(events[i]);
        }
        return got;
    }

    static constexpr int INSTANCES = 6;
    std::string path;
    HANDLE instances[INSTANCES];
};

// The HID library's answers for a few interfaces, and what was asked of each.
class FakeHidLibrary final : public HidLibrary {
public:
    struct Device {
        std::string path;
        uint16_t vendorId = VID;
        uint16_t productId = PID;
        uint16_t inputLength = 65;
        uint16_t outputLength = 65;
        std::string serialNumber;
        bool attributesReadable = true;
        // Asked of it.
        int stringReads = 0;
        int attributeReads = 0;
        int queries = 0; // handles opened and not released
    };

    Device& Add(std::string path, uint16_t vendorId = VID, uint16_t productId = PID,
                uint16_t inputLength = 65, uint16_t outputLength = 65) {
        auto device = std::make_unique<Device>();
        device->path = std::move(path);
        device->vendorId = vendorId;
        device->productId = productId;
        device->inputLength = inputLength;
        device->outputLength = outputLength;
        m_devices.push_back(std::move(device));
        return *m_devices.back();
    }
    int StringReads() const {
        int reads = 0;
        for (const auto& device : m_devices)
            reads += device->stringReads;
        return reads;
    }

    std::vector<Interface> Interfaces() override {
        std::vector<Interface> interfaces;
        for (size_t i = 0; i < m_devices.size(); ++i)
            interfaces.push_back({m_devices[i]->path, static_cast<unsigned long>(i + 1)});
        return interfaces;
    }
    void* OpenForQuery(const std::string& path) override {
        for (const auto& device : m_devices)
            if (device->path == path) {
                ++device->queries;
                return device.get();
            }
        return nullptr;
    }
    void Release(void* handle) override { --static_cast<Device*>(handle)->queries; }
    bool Attributes(void* handle, uint16_t& vendorId, uint16_t& productId,
                    uint16_t& releaseNumber) override {
        Device& device = *static_cast<Device*>(handle);
        ++device.attributeReads;
        vendorId = device.vendorId;
        productId = device.productId;
        releaseNumber = 0x0102;
        return device.attributesReadable;
    }
    std::string String(void* handle, Text which) override {
        Device& device = *static_cast<Device*>(handle);
        ++device.stringReads;
        switch (which) {
        case Text::serialNumber:
            return device.serialNumber;
        case Text::manufacturer:
            return "Maker";
        case Text::product:
            return "Bootloader";
        }
        return "";
    }
    bool ReportLengths(void* handle, uint16_t& input, uint16_t& output) override {
        const Device& device = *static_cast<Device*>(handle);
        input = device.inputLength;
        output = device.outputLength;
        return input != 0;
    }
    std::string Location(unsigned long node) override { return "port " + std::to_string(node); }

private:
    std::vector<std::unique_ptr<Device>> m_devices;
};

class HidBackendWin32Test : public ::testing::Test {
protected:
    FakeHidLibrary m_library;
    std::unique_ptr<HidBackend> m_backend = MakeWin32HidBackend(m_library);
    MessageBoxRecorder m_boxes;
};

} // namespace

// Only the attributes are read of a device without the IDs: its strings are requests to the
// device, which a slow or wedged one answers in seconds. The listing and the link's Open both
// find the device with the IDs, described in full.
TEST_F(HidBackendWin32Test, ListAndOpenReadNoStringOfADeviceWithOtherIds) {
    DevicePipe pipe;
    ASSERT_TRUE(pipe.IsValid());
    FakeHidLibrary::Device& headset = m_library.Add("\\\\?\\hid#headset", 0x046D, PID);
    FakeHidLibrary::Device& ours = m_library.Add(pipe.path);
    ours.serialNumber = "SN1";
    FakeHidLibrary::Device& receiver = m_library.Add("\\\\?\\hid#receiver", VID, 0x0001);

    const std::vector<HidDeviceEntry> listed = ListHidDevices(*m_backend, VID, PID);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, pipe.path);
    EXPECT_EQ(listed[0].serialNumber, "SN1");
    EXPECT_EQ(listed[0].manufacturer, "Maker");
    EXPECT_EQ(listed[0].product, "Bootloader");
    EXPECT_EQ(listed[0].releaseNumber, 0x0102);
    EXPECT_EQ(listed[0].location, "port 2");
    EXPECT_TRUE(listed[0].accessible) << "error " << listed[0].error;

    CHidLink link;
    link.SetBackend(m_backend.get());
    ASSERT_EQ(link.Open(VID, PID, nullptr), 1);
    EXPECT_EQ(link.DevicePath(), pipe.path);
    link.Close();

    for (const FakeHidLibrary::Device* other : {&headset, &receiver}) {
        EXPECT_EQ(other->stringReads, 0) << other->path;
        EXPECT_EQ(other->attributeReads, 2) << other->path;
        EXPECT_EQ(other->queries, 0) << other->path;
    }
    EXPECT_EQ(ours.stringReads, 6);
    EXPECT_EQ(ours.queries, 0);
    // IDs no device has: every attribute read, no string.
    EXPECT_TRUE(FindHidDevices(*m_backend, 0x1234, 0x5678).empty());
    EXPECT_EQ(m_library.StringReads(), 6);
}

// A collection under the IDs whose reports are not 65 bytes each way (another interface of a
// composite firmware), or whose lengths cannot be read, is passed over as one that cannot be
// opened: the link opens the bootloader's collection behind it, or none.
TEST_F(HidBackendWin32Test, ACollectionWithOtherReportLengthsIsPassedOver) {
    struct Case {
        const char* name;
        uint16_t input;
        uint16_t output;
        bool opened; // the first collection
    };
    const Case cases[] = {
        {"the bootloader's", 65, 65, true},  {"shorter input", 9, 65, false},
        {"longer output", 65, 129, false},   {"both shorter", 64, 64, false},
        {"lengths unreadable", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevicePipe first, second;
        ASSERT_TRUE(first.IsValid() && second.IsValid());
        FakeHidLibrary library;
        library.Add(first.path, VID, PID, c.input, c.output);
        library.Add(second.path);
        const std::unique_ptr<HidBackend> backend = MakeWin32HidBackend(library);
        CHidLink link;
        link.SetBackend(backend.get());
        ASSERT_EQ(link.Open(VID, PID, nullptr), 1);
        EXPECT_EQ(link.DevicePath(), c.opened ? first.path : second.path);
        link.Close();

        int error = 0;
        HidDeviceHandle* device = backend->Open(first.path, &error);
        EXPECT_EQ(device != nullptr, c.opened);
        if (device != nullptr)
            backend->Close(device);
        else
            EXPECT_NE(error, 0);
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// A device that takes no output report fails the write within the bound instead of holding
// the worker; one that takes it gets the whole report.
TEST_F(HidBackendWin32Test, AWriteTheDeviceDoesNotTakeFailsWithinItsBound) {
    DevicePipe pipe;
    ASSERT_TRUE(pipe.IsValid());
    m_library.Add(pipe.path);
    int error = 0;
    HidDeviceHandle* device = m_backend->Open(pipe.path, &error);
    ASSERT_NE(device, nullptr) << "error " << error;
    uint8_t report[65] = {};
    report[1] = 0x55;

    auto start = Clock::now();
    auto write =
        std::async(std::launch::async, [&] { return m_backend->Write(device, report, 65); });
    const bool ended = write.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the write still waits after 3 s";
    if (!ended) {
        // Frees the write so that the test can end: the pipe is read at last.
        pipe.ReadOnce(1000);
    }
    EXPECT_EQ(write.get(), -1);
    EXPECT_LT(ElapsedMs(start), 1000);

    // Taken: the report is written whole.
    auto taken = std::async(std::launch::async, [&] { return pipe.ReadOnce(2000); });
    start = Clock::now();
    EXPECT_EQ(m_backend->Write(device, report, 65), 65);
    EXPECT_EQ(taken.get(), 65);
    m_backend->Close(device);
}

namespace {
// What the system sends a window that registered a device's handle when it is asked to remove
// the device; the window's answer.
LRESULT SendQueryRemove(HANDLE handle) {
    HWND monitor = FindWindowExA(HWND_MESSAGE, nullptr, "OstrelRemovalMonitor", nullptr);
    if (monitor == nullptr)
        return -1;
    DEV_BROADCAST_HANDLE broadcast{};
    broadcast.dbch_size = sizeof broadcast;
    broadcast.dbch_devicetype = DBT_DEVTYP_HANDLE;
    broadcast.dbch_handle = handle;
    return SendMessageA(monitor, WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE,
                        reinterpret_cast<LPARAM>(&broadcast));
}
} // namespace

// Asked whether the open device may be removed (the user disables it or updates its driver),
// the removal registration posts the device's removal, as for one pulled out, and answers only
// once the link has closed the device, so that the system can go ahead. A request about another
// handle changes nothing.
TEST_F(HidBackendWin32Test, ARequestToRemoveTheOpenDeviceIsAnsweredOnceItIsClosed) {
    DevicePipe pipe;
    ASSERT_TRUE(pipe.IsValid());
    m_library.Add(pipe.path);
    MessageRecorder window;
    int error = 0;
    HidDeviceHandle* device = m_backend->Open(pipe.path, &error);
    ASSERT_NE(device, nullptr) << "error " << error;
    std::unique_ptr<RemovalRegistration> removal =
        m_backend->WatchRemoval(device, pipe.path, &window);
    ASSERT_NE(removal, nullptr);

    EXPECT_EQ(SendQueryRemove(pipe.instances[0]), TRUE);
    EXPECT_FALSE(window.WaitFor(WM_DEVICECHANGE, milliseconds(200)).has_value());

    auto answer =
        std::async(std::launch::async, [&] { return SendQueryRemove(Win32HidFileHandle(device)); });
    const auto removed = window.WaitFor(WM_DEVICECHANGE, std::chrono::seconds(2));
    ASSERT_TRUE(removed.has_value()) << "no removal posted";
    EXPECT_EQ(removed->wParam, static_cast<uintptr_t>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(removed->data), removed->dataLength),
              pipe.path);
    EXPECT_EQ(answer.wait_for(milliseconds(200)), std::future_status::timeout)
        << "answered with the device still open";

    // The link closes the device, then its registration.
    m_backend->Close(device);
    const auto start = Clock::now();
    removal.reset();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(answer.get(), TRUE);
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(window.Count(WM_DEVICECHANGE), 1u);
}
