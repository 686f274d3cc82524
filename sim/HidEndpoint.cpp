#include "sim/HidEndpoint.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ostrel::sim {

namespace {

std::string next_path() {
    static std::atomic<unsigned> counter{0};
    return "/sim/hidraw" + std::to_string(counter.fetch_add(1));
}

} // namespace

HidEndpoint::HidEndpoint(Device& device, std::string path, std::uint16_t vendor_id,
                         std::uint16_t product_id)
    : device_(device), path_(path.empty() ? next_path() : std::move(path)), vendor_id_(vendor_id),
      product_id_(product_id) {}

int HidEndpoint::host_write(const std::uint8_t* report, std::size_t len) {
    if (report == nullptr || len == 0 || len > output_report_size || report[0] != 0) {
        return -1;
    }
    std::lock_guard lock(mutex_);
    if (!plugged_) {
        return -1;
    }
    // Fed under the endpoint's lock so that the reports of concurrent writers, and the
    // replies they cause, keep one order.
    auto transmissions = device_.receive({report + 1, len - 1}, Clock::now());
    for (const auto& transmission : transmissions) {
        const auto& bytes = transmission.bytes;
        for (std::size_t at = 0; at < bytes.size(); at += report_data_size) {
            Report out;
            out.data.fill(input_filler);
            const std::size_t n = std::min(report_data_size, bytes.size() - at);
            std::memcpy(out.data.data(), bytes.data() + at, n);
            out.due = transmission.due;
            to_host_.push_back(out);
        }
    }
    if (!transmissions.empty()) {
        ready_.notify_all();
    }
    return static_cast<int>(len);
}

int HidEndpoint::host_read(std::uint8_t* out64, int timeout_ms) {
    std::unique_lock lock(mutex_);
    const bool forever = timeout_ms < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
    for (;;) {
        if (!plugged_) {
            return -1;
        }
        const auto now = Clock::now();
        if (!to_host_.empty() && to_host_.front().due <= now) {
            std::memcpy(out64, to_host_.front().data.data(), report_data_size);
            to_host_.pop_front();
            return static_cast<int>(report_data_size);
        }
        if (!forever && now >= deadline) {
            return 0;
        }
        if (to_host_.empty()) {
            if (forever) {
                ready_.wait(lock);
            } else {
                ready_.wait_until(lock, deadline);
            }
        } else {
            const auto due = to_host_.front().due;
            ready_.wait_until(lock, forever ? due : std::min(due, deadline));
        }
    }
}

void HidEndpoint::unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
    to_host_.clear();
    ready_.notify_all();
}

bool HidEndpoint::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

std::size_t HidEndpoint::pending_reports() const {
    std::lock_guard lock(mutex_);
    return to_host_.size();
}

} // namespace ostrel::sim
