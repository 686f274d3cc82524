/*
 * Presents the simulated device as a HID node that exchanges fixed-size reports. HostWrite feeds
 * the device and cuts its replies into timed reports on a queue, and HostRead waits until the
 * front report falls due. One mutex guards the queue and the plugged flag, and a condition
 * variable wakes readers when reports arrive or the endpoint is unplugged.
 */
#include "sim/HidEndpoint.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ostrel::sim {

namespace {

std::string NextPath() {
    // Atomic, so endpoints made on different threads get different default paths.
    static std::atomic<unsigned> counter{0};
    return "/sim/hidraw" + std::to_string(counter.fetch_add(1));
}

} // namespace

HidEndpoint::HidEndpoint(Device& device, std::string path, std::uint16_t vendorId,
                         std::uint16_t productId)
    : m_device(device), m_path(path.empty() ? NextPath() : std::move(path)), m_vendorId(vendorId),
      m_productId(productId) {}

int HidEndpoint::HostWrite(const std::uint8_t* report, std::size_t len) {
    // The leading byte must be 0 and is not passed on to the device.
    if (report == nullptr || len == 0 || len > OUTPUT_REPORT_SIZE || report[0] != 0) {
        return -1;
    }
    std::lock_guard lock(m_mutex);
    if (!m_plugged) {
        return -1;
    }
    // Fed under the endpoint's lock so that the reports of concurrent writers, and the
    // replies they cause, keep one order.
    auto transmissions = m_device.Receive({report + 1, len - 1}, Clock::now());
    for (const auto& transmission : transmissions) {
        const auto& bytes = transmission.bytes;
        // A reply one byte longer than REPORT_DATA_SIZE takes two reports, the second holding
        // filler after its first byte. Both share one due time.
        for (std::size_t at = 0; at < bytes.size(); at += REPORT_DATA_SIZE) {
            Report out;
            out.data.fill(INPUT_FILLER);
            const std::size_t n = std::min(REPORT_DATA_SIZE, bytes.size() - at);
            std::memcpy(out.data.data(), bytes.data() + at, n);
            out.due = transmission.due;
            m_toHost.push_back(out);
        }
    }
    if (!transmissions.empty()) {
        m_ready.notify_all();
    }
    return static_cast<int>(len);
}

// Returns the report size, 0 on timeout or -1 once unplugged; a negative timeout waits without
// limit. out64 must have room for REPORT_DATA_SIZE bytes.
int HidEndpoint::HostRead(std::uint8_t* out64, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        if (!m_plugged) {
            return -1;
        }
        const auto now = Clock::now();
        // Only the front is examined, so reports leave in queue order even if a later one is due
        // sooner.
        if (!m_toHost.empty() && m_toHost.front().due <= now) {
            std::memcpy(out64, m_toHost.front().data.data(), REPORT_DATA_SIZE);
            m_toHost.pop_front();
            return static_cast<int>(REPORT_DATA_SIZE);
        }
        // Tested after the queue, so a timeout of 0 still collects a report that is already due.
        if (!forever && now >= deadline) {
            return 0;
        }
        if (m_toHost.empty()) {
            if (forever) {
                m_ready.wait(lock);
            } else {
                m_ready.wait_until(lock, deadline);
            }
        } else {
            const auto due = m_toHost.front().due;
            // Waking proves nothing by itself; the loop checks the flag, queue and deadline again.
            m_ready.wait_until(lock, forever ? due : std::min(due, deadline));
        }
    }
}

void HidEndpoint::Unplug() {
    std::lock_guard lock(m_mutex);
    m_plugged = false;
    m_toHost.clear();
    // Blocked readers must wake to see the cleared flag and return -1.
    m_ready.notify_all();
}

bool HidEndpoint::Plugged() const {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

// Includes reports that are not yet due.
std::size_t HidEndpoint::PendingReports() const {
    std::lock_guard lock(m_mutex);
    return m_toHost.size();
}

} // namespace ostrel::sim
