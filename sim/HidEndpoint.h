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
// The endpoint has no thread: host_write() hands the data to the device on the caller's
// thread, and host_read() waits until a report is due. Both are thread-safe. The endpoint
// must outlive every call into it.
class HidEndpoint {
public:
    static constexpr std::size_t report_data_size = 64;
    static constexpr std::size_t output_report_size = report_data_size + 1;
    static constexpr std::uint8_t input_filler = 0xFF;

    // An empty path gets a unique one ("/sim/hidraw0", "/sim/hidraw1", ...), so two
    // endpoints in one process always differ.
    explicit HidEndpoint(Device& device, std::string path = {},
                         std::uint16_t vendor_id = OSTREL_USB_VID,
                         std::uint16_t product_id = OSTREL_USB_PID);

    const std::string& path() const { return path_; }
    std::uint16_t vendor_id() const { return vendor_id_; }
    std::uint16_t product_id() const { return product_id_; }

    // One output report: byte 0 the report ID (must be 0), then up to 64 data bytes. Returns
    // `len`, or -1 for a report ID other than 0, a length of 0 or above 65, or an unplugged
    // endpoint.
    int host_write(const std::uint8_t* report, std::size_t len);

    // Copies the next due input report (64 bytes) into out64 and returns 64; returns 0 when
    // none falls due within timeout_ms (negative: wait without limit), -1 once unplugged.
    int host_read(std::uint8_t* out64, int timeout_ms);

    // Simulates removal: every pending and later call fails with -1.
    void unplug();
    bool plugged() const;
    std::size_t pending_reports() const;

private:
    struct Report {
        std::array<std::uint8_t, report_data_size> data;
        Clock::time_point due;
    };

    Device& device_;
    const std::string path_;
    const std::uint16_t vendor_id_;
    const std::uint16_t product_id_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Report> to_host_;
    bool plugged_ = true;
};

} // namespace ostrel::sim
