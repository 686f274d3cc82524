#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "links/HidBackend.h"

// The USB HID seam over WebHID. The page opens the device itself (navigator.hid's chooser and
// open() are asynchronous and need the user's click) and then presents it here; the USB HID
// link finds it by its IDs as it finds a device of the system's. Output reports go to the page
// as they are written; input reports arrive from the page's inputreport events and wait in a
// fixed queue. No call waits: a read takes a queued report or returns 0 at once.
class WebHidBackend final : public HidBackend {
public:
    static constexpr std::size_t REPORT_DATA_SIZE = 64;
    // A frame's answer is at most four reports; many more only pile up behind a stall.
    static constexpr std::size_t QUEUE_REPORTS = 64;

    // The device the page has opened, with the IDs it reports; it is enumerated from now.
    void Present(uint16_t vendorId, uint16_t productId);
    // The device has left (or the page closed it): it is no longer enumerated, reads find
    // nothing and writes fail. Queued reports are dropped.
    void Absent();
    // One input report's data from the page (at most 64 bytes are kept, a shorter one is
    // padded with 0xFF as the link pads). False when the queue was full and the report lost.
    bool QueueInputReport(const uint8_t* data, std::size_t length);
    // Reports lost to a full queue since the device was presented.
    std::size_t DroppedReports() const { return m_dropped; }

    std::vector<HidDeviceInfo> Enumerate() override;
    HidDeviceHandle* Open(const std::string& path, int* error) override;
    int Write(HidDeviceHandle* device, const uint8_t* report, size_t length) override;
    int ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs) override;
    // The read never waits, so a wake-up has nothing to end: it is only taken.
    bool HasWakeableRead() const override { return true; }
    int ReadTimeoutOrWake(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs,
                          CWakePipe& wake) override;
    void Close(HidDeviceHandle* device) override;
    // The page hears arrivals and removals from navigator.hid and tells the session.
    std::unique_ptr<RemovalRegistration> WatchDevices(MessageTarget* target) override;

private:
    bool IsOpenHandle(HidDeviceHandle* device) const;
    std::string PathNow() const;

    bool m_present = false;
    bool m_open = false;
    uint16_t m_vendorId = 0;
    uint16_t m_productId = 0;
    // Each presentation is a new device, as a replugged WebHID device is a new object: a
    // handle of an earlier one does not reach the new one.
    uint32_t m_generation = 0;
    uint8_t m_queue[QUEUE_REPORTS][REPORT_DATA_SIZE] = {};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_dropped = 0;
};

// The page's backend, which the engine's USB HID link takes as the system's.
WebHidBackend& PageHidBackend();
