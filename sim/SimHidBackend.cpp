#include "sim/SimHidBackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "links/DeviceMonitor.h"
#include "links/DeviceMonitorEvent.h"
#include "platform/SystemNames.h"
#include "platform/WakePipe.h"
#include "sim/HidEndpoint.h"

namespace ostrel::sim {

class SimHidBackend::Watch final : public RemovalRegistration {
public:
    Watch(SimHidBackend& backend, MessageTarget* target) : m_backend(backend), m_target(target) {}
    ~Watch() override { m_backend.EndWatch(m_target); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    SimHidBackend& m_backend;
    MessageTarget* m_target;
};

SimHidBackend::~SimHidBackend() = default;

void SimHidBackend::AddDevice(HidEndpoint& endpoint) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (Entry* device = Find(endpoint.Path())) {
        device->endpoint = &endpoint;
        device->present = true;
    } else {
        m_devices.push_back(Entry{&endpoint});
    }
    Notify(DBT_DEVICEARRIVAL, endpoint.Path());
}

void SimHidBackend::RemoveDevice(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Entry* device = Find(path);
    if (device == nullptr || !device->present)
        return;
    device->present = false;
    Notify(DBT_DEVICEREMOVECOMPLETE, path);
}

void SimHidBackend::Unplug(HidEndpoint& endpoint) {
    RemoveDevice(endpoint.Path());
    endpoint.Unplug();
}

std::unique_ptr<RemovalRegistration> SimHidBackend::WatchDevices(MessageTarget* target) {
    if (target == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_mutex);
    m_watches.push_back(target);
    return std::make_unique<Watch>(*this, target);
}

int SimHidBackend::Watches() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return static_cast<int>(m_watches.size());
}

void SimHidBackend::Notify(uintptr_t event, const std::string& path) {
    const std::optional<PostedMessage> message = DeviceChangeMessage(event, path.c_str());
    if (!message)
        return;
    for (MessageTarget* target : m_watches)
        target->Post(*message);
}

void SimHidBackend::EndWatch(MessageTarget* target) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = std::find(m_watches.begin(), m_watches.end(), target);
    if (it != m_watches.end())
        m_watches.erase(it);
}

void SimHidBackend::RefuseOpen(const std::string& path, int error, int count) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (Entry* device = Find(path)) {
        device->refuseError = error;
        device->refuseCount = count;
    }
}

void SimHidBackend::RecordWrites(bool on) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_recordWrites = on;
}

std::vector<std::vector<uint8_t>> SimHidBackend::WrittenReports() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_written;
}

void SimHidBackend::ClearWrittenReports() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_written.clear();
}

int SimHidBackend::OpenAttempts(const std::string& path) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    const Entry* device = Find(path);
    return device != nullptr ? device->openAttempts : 0;
}

int SimHidBackend::OpenHandles() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return static_cast<int>(m_handles.size());
}

int SimHidBackend::BadCloses() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_badCloses;
}

std::vector<HidDeviceInfo> SimHidBackend::Enumerate() {
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<HidDeviceInfo> list;
    for (const Entry& device : m_devices) {
        if (!device.present)
            continue;
        HidDeviceInfo info;
        info.path = device.endpoint->Path();
        info.vendorId = device.endpoint->VendorId();
        info.productId = device.endpoint->ProductId();
        const HidEndpoint::Description& description = device.endpoint->Described();
        info.serialNumber = description.serialNumber;
        info.manufacturer = description.manufacturer;
        info.product = description.product;
        info.releaseNumber = description.releaseNumber;
        info.location = description.location;
        list.push_back(std::move(info));
    }
    return list;
}

HidDeviceHandle* SimHidBackend::Open(const std::string& path, int* error) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Entry* device = Find(path);
    if (device == nullptr || !device->present) {
        *error = ENOENT;
        return nullptr;
    }
    // Counted after the presence check, so an open that fails with ENOENT leaves the count alone.
    ++device->openAttempts;
    // With a count of 2, two opens fail as it goes 2, 1, 0, and the third succeeds. A negative
    // count is not decremented and refuses without end.
    if (device->refuseCount != 0) {
        if (device->refuseCount > 0)
            --device->refuseCount;
        *error = device->refuseError;
        return nullptr;
    }
    // Each handle is a heap object of its own: its address is what the caller holds, so it must
    // not move when the vector grows.
    m_handles.push_back(std::make_unique<Handle>(Handle{device->endpoint}));
    return reinterpret_cast<HidDeviceHandle*>(m_handles.back().get());
}

int SimHidBackend::Write(HidDeviceHandle* device, const uint8_t* report, size_t length) {
    HidEndpoint* endpoint = EndpointOf(device);
    if (endpoint == nullptr)
        return -1;
    {
        // The lock ends with this scope because HostWrite runs the device on the calling thread.
        // The copy comes first, so a report that HostWrite rejects is recorded too.
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_recordWrites)
            m_written.emplace_back(report, report + length);
    }
    return endpoint->HostWrite(report, length);
}

int SimHidBackend::ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length,
                               int timeoutMs) {
    HidEndpoint* endpoint = EndpointOf(device);
    if (endpoint == nullptr)
        return -1;
    ++m_readsInProgress;
    uint8_t report[64];
    // Waits without the lock, so other calls go on meanwhile. A Close during the wait frees the
    // handle but does not end the read.
    const int got = endpoint->HostRead(report, timeoutMs);
    --m_readsInProgress;
    if (got <= 0)
        return got;
    // As the system's library does: a caller's buffer shorter than the report gets its start.
    const size_t copied = std::min(length, static_cast<size_t>(got));
    std::memcpy(data, report, copied);
    return static_cast<int>(copied);
}

int SimHidBackend::ReadTimeoutOrWake(HidDeviceHandle* device, uint8_t* data, size_t length,
                                     int timeoutMs, CWakePipe& wake) {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (wake.Take())
            return 0;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return 0;
        const int got = ReadTimeout(device, data, length, left < 1 ? static_cast<int>(left) : 1);
        if (got != 0)
            return got;
    }
}

void SimHidBackend::Close(HidDeviceHandle* device) {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = FindHandle(device);
    if (it == m_handles.end()) {
        ++m_badCloses;
        return;
    }
    m_handles.erase(it);
}

// The caller must hold m_mutex: the result points into m_devices, which AddDevice may reallocate.
SimHidBackend::Entry* SimHidBackend::Find(const std::string& path) {
    for (Entry& device : m_devices)
        if (device.endpoint->Path() == path)
            return &device;
    return nullptr;
}

std::vector<std::unique_ptr<SimHidBackend::Handle>>::const_iterator
SimHidBackend::FindHandle(HidDeviceHandle* device) const {
    // Only the address is compared, so a null or unknown pointer is simply not found.
    const auto* handle = reinterpret_cast<const Handle*>(device);
    return std::find_if(
        m_handles.begin(), m_handles.end(),
        [handle](const std::unique_ptr<Handle>& open) { return open.get() == handle; });
}

const SimHidBackend::Entry* SimHidBackend::Find(const std::string& path) const {
    return const_cast<SimHidBackend*>(this)->Find(path);
}

// Locks m_mutex itself, so the caller must not hold it: std::mutex is not recursive.
HidEndpoint* SimHidBackend::EndpointOf(HidDeviceHandle* device) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = FindHandle(device);
    return it != m_handles.end() ? (*it)->endpoint : nullptr;
}

} // namespace ostrel::sim
