#pragma once

#include "sim/Device.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace ostrel::sim {

// The device as a USB HID interface, for use behind the tool's HID seam in the same process.
// Output reports from the host are 65 bytes: report ID 0, then 64 data bytes. Input reports
// to the host are 64 data bytes; a transmission that does not fill its last report is padded
// with 0xFF, as the host pads its own output reports.
//
// The endpoint has no thread: HostWrite() hands the data to the device on the caller's
// thread, and HostRead() waits until a report is due. Both are thread-safe. The endpoint
// must outlive every call into it.
class HidEndpoint {
public:
    static constexpr std::size_t REPORT_DATA_SIZE = 64;
    static constexpr std::size_t OUTPUT_REPORT_SIZE = REPORT_DATA_SIZE + 1;
    static constexpr std::uint8_t INPUT_FILLER = 0xFF;

    // An empty path gets a unique one ("/sim/hidraw0", "/sim/hidraw1", ...), so two
    // endpoints in one process always differ.
    explicit HidEndpoint(Device& device, std::string path = {},
                         std::uint16_t vendorId = OSTREL_USB_VID,
                         std::uint16_t productId = OSTREL_USB_PID);

    const std::string& Path() const { return m_path; }
    std::uint16_t VendorId() const { return m_vendorId; }
    std::uint16_t ProductId() const { return m_productId; }

    // What the device tells of itself besides its IDs, and where it is plugged in; all empty
    // (0 for the release) unless set. Set before the endpoint is added to a backend.
    struct Description {
        std::string serialNumber;
        std::string manufacturer;
        std::string product;
        std::uint16_t releaseNumber = 0;
        std::string location;
    };
    void Describe(Description description) { m_description = std::move(description); }
    const Description& Described() const { return m_description; }

    // One output report: byte 0 the report ID (must be 0), then up to 64 data bytes. Returns
    // `len`, or -1 for a report ID other than 0, a length of 0 or above 65, or an unplugged
    // endpoint.
    int HostWrite(const std::uint8_t* report, std::size_t len);

    // Copies the next due input report (64 bytes) into out64 and returns 64; returns 0 when
    // none falls due within timeoutMs (negative: wait without limit), -1 once unplugged.
    int HostRead(std::uint8_t* out64, int timeoutMs);

    // Simulates removal: every pending and later call fails with -1.
    void Unplug();
    bool Plugged() const;
    std::size_t PendingReports() const;

private:
    struct Report {
        std::array<std::uint8_t, REPORT_DATA_SIZE> data;
        Clock::time_point due;
    };

    Device& m_device;
    const std::string m_path;
    const std::uint16_t m_vendorId;
    const std::uint16_t m_productId;
    Description m_description;

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Report> m_toHost;
    bool m_plugged = true;
};

} // namespace ostrel::sim
