#include "sim/SimHidBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/HidEndpoint.h"

namespace ostrel::sim {

SimHidBackend::~SimHidBackend() = default;

void SimHidBackend::add_device(HidEndpoint& endpoint) {
    std::lock_guard<std::mutex> hold(mutex_);
    devices_.push_back(Entry{&endpoint});
}

void SimHidBackend::remove_device(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Entry* device = find(path))
        device->present = false;
}

void SimHidBackend::refuse_open(const std::string& path, int error, int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (Entry* device = find(path)) {
        device->refuse_error = error;
        device->refuse_count = count;
    }
}

void SimHidBackend::record_writes(bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    record_writes_ = on;
}

std::vector<std::vector<uint8_t>> SimHidBackend::written_reports() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return written_;
}

void SimHidBackend::clear_written_reports() {
    std::lock_guard<std::mutex> hold(mutex_);
    written_.clear();
}

int SimHidBackend::open_attempts(const std::string& path) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const Entry* device = find(path);
    return device != nullptr ? device->open_attempts : 0;
}

int SimHidBackend::open_handles() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(handles_.size());
}

int SimHidBackend::bad_closes() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return bad_closes_;
}

std::vector<HidDeviceInfo> SimHidBackend::Enumerate() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<HidDeviceInfo> list;
    for (const Entry& device : devices_) {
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
    std::lock_guard<std::mutex> hold(mutex_);
    Entry* device = find(path);
    if (device == nullptr || !device->present) {
        *error = ENOENT;
        return nullptr;
    }
    ++device->open_attempts;
    if (device->refuse_count != 0) {
        if (device->refuse_count > 0)
            --device->refuse_count;
        *error = device->refuse_error;
        return nullptr;
    }
    handles_.push_back(std::make_unique<Handle>(Handle{device->endpoint}));
    return reinterpret_cast<HidDeviceHandle*>(handles_.back().get());
}

int SimHidBackend::Write(HidDeviceHandle* device, const uint8_t* report, size_t length) {
    HidEndpoint* endpoint = endpoint_of(device);
    if (endpoint == nullptr)
        return -1;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (record_writes_)
            written_.emplace_back(report, report + length);
    }
    return endpoint->host_write(report, length);
}

int SimHidBackend::ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length,
                               int timeoutMs) {
    HidEndpoint* endpoint = endpoint_of(device);
    if (endpoint == nullptr)
        return -1;
    ++reads_in_progress_;
    uint8_t report[64];
    const int got = endpoint->host_read(report, timeoutMs);
    --reads_in_progress_;
    if (got <= 0)
        return got;
    // As the system's library does: a caller's buffer shorter than the report gets its start.
    const size_t copied = std::min(length, static_cast<size_t>(got));
    std::memcpy(data, report, copied);
    return static_cast<int>(copied);
}

void SimHidBackend::Close(HidDeviceHandle* device) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = find_handle(device);
    if (it == handles_.end()) {
        ++bad_closes_;
        return;
    }
    handles_.erase(it);
}

SimHidBackend::Entry* SimHidBackend::find(const std::string& path) {
    for (Entry& device : devices_)
        if (device.endpoint->path() == path)
            return &device;
    return nullptr;
}

std::vector<std::unique_ptr<SimHidBackend::Handle>>::const_iterator
SimHidBackend::find_handle(HidDeviceHandle* device) const {
    const auto* handle = reinterpret_cast<const Handle*>(device);
    return std::find_if(
        handles_.begin(), handles_.end(),
        [handle](const std::unique_ptr<Handle>& open) { return open.get() == handle; });
}

const SimHidBackend::Entry* SimHidBackend::find(const std::string& path) const {
    return const_cast<SimHidBackend*>(this)->find(path);
}

HidEndpoint* SimHidBackend::endpoint_of(HidDeviceHandle* device) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = find_handle(device);
    return it != handles_.end() ? (*it)->endpoint : nullptr;
}

} // namespace ostrel::sim
