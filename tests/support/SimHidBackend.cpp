/*
 * Plays the part of a HID library on top of simulated endpoints, while tests add and remove
 * devices, script open failures and read back what happened. Open looks up a path with Find and
 * hands out a heap Handle, which Write and ReadTimeout trade for its endpoint through EndpointOf.
 * m_lock guards the lists and is released before host_read or host_write runs. Find takes no lock
 * itself, so its callers must hold it.
 */
#include "tests/support/SimHidBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/HidEndpoint.h"

namespace ostrel::test {

SimHidBackend::~SimHidBackend() {
    // Frees the handles that were never closed; Close takes the others off this list before
    // deleting them.
    for (Handle* handle : m_handles)
        delete handle;
}

void SimHidBackend::AddDevice(sim::HidEndpoint& endpoint) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices.push_back(Entry{&endpoint});
}

void SimHidBackend::RemoveDevice(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The entry stays in the list, so its open count survives and handles already open still reach
    // the endpoint. Only Enumerate and Open look at the flag.
    if (Entry* device = Find(path))
        device->present = false;
}

void SimHidBackend::RefuseOpen(const std::string& path, int error, int count) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (Entry* device = Find(path)) {
        device->refuseError = error;
        device->refuseCount = count;
    }
}

void SimHidBackend::RecordWrites(bool on) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_recordWrites = on;
}

std::vector<std::vector<uint8_t>> SimHidBackend::WrittenReports() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_written;
}

void SimHidBackend::ClearWrittenReports() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_written.clear();
}

int SimHidBackend::OpenAttempts(const std::string& path) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const Entry* device = Find(path);
    return device != nullptr ? device->openAttempts : 0;
}

int SimHidBackend::OpenHandles() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_handles.size());
}

int SimHidBackend::BadCloses() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_badCloses;
}

std::vector<HidDeviceInfo> SimHidBackend::Enumerate() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<HidDeviceInfo> list;
    for (const Entry& device : m_devices) {
        if (!device.present)
            continue;
        HidDeviceInfo info;
        info.path = device.endpoint->path();
        info.vendorId = device.endpoint->vendor_id();
        info.productId = device.endpoint->product_id();
        list.push_back(std::move(info));
    }
    return list;
}

HidDeviceHandle* SimHidBackend::Open(const std::string& path, int* error) {
    std::lock_guard<std::mutex> hold(m_lock);
    Entry* device = Find(path);
    if (device == nullptr || !device->present) {
        *error = ENOENT;
        return nullptr;
    }
    ++device->openAttempts;
    // A positive count runs down and a negative one refuses for good: with 2, two opens fail and
    // the third succeeds. Refused opens count as attempts, those on an absent device do not.
    if (device->refuseCount != 0) {
        if (device->refuseCount > 0)
            --device->refuseCount;
        *error = device->refuseError;
        return nullptr;
    }
    auto* handle = new Handle{device->endpoint};
    m_handles.push_back(handle);
    return reinterpret_cast<HidDeviceHandle*>(handle);
}

int SimHidBackend::Write(HidDeviceHandle* device, const uint8_t* report, size_t length) {
    sim::HidEndpoint* endpoint = EndpointOf(device);
    if (endpoint == nullptr)
        return -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_recordWrites)
            m_written.emplace_back(report, report + length);
    }
    return endpoint->host_write(report, length);
}

int SimHidBackend::ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length,
                               int timeoutMs) {
    sim::HidEndpoint* endpoint = EndpointOf(device);
    if (endpoint == nullptr)
        return -1;
    // Raised only around the host_read call, which runs without m_lock so that other threads can
    // write or close during the wait.
    ++m_readsInProgress;
    // host_read is not told a size, so a report must fit in these 64 bytes.
    uint8_t report[64];
    const int got = endpoint->host_read(report, timeoutMs);
    --m_readsInProgress;
    if (got <= 0)
        return got;
    // As the system's library does: a caller's buffer shorter than the report gets its start.
    const size_t copied = std::min(length, static_cast<size_t>(got));
    std::memcpy(data, report, copied);
    return static_cast<int>(copied);
}

void SimHidBackend::Close(HidDeviceHandle* device) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto* handle = reinterpret_cast<Handle*>(device);
    // The pointer is only compared until it is found in the list, so a second close is counted
    // without touching freed memory.
    auto it = std::find(m_handles.begin(), m_handles.end(), handle);
    if (it == m_handles.end()) {
        ++m_badCloses;
        return;
    }
    m_handles.erase(it);
    delete handle;
}

SimHidBackend::Entry* SimHidBackend::Find(const std::string& path) {
    for (Entry& device : m_devices)
        if (device.endpoint->path() == path)
            return &device;
    return nullptr;
}

const SimHidBackend::Entry* SimHidBackend::Find(const std::string& path) const {
    return const_cast<SimHidBackend*>(this)->Find(path);
}

sim::HidEndpoint* SimHidBackend::EndpointOf(HidDeviceHandle* device) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto* handle = reinterpret_cast<Handle*>(device);
    // A null, unknown or closed handle ends here, and the callers turn the null result into -1.
    if (std::find(m_handles.begin(), m_handles.end(), handle) == m_handles.end())
        return nullptr;
    return handle->endpoint;
}

} // namespace ostrel::test
