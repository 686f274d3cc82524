#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "links/Link.h"

class MessageTarget;
struct HidDeviceHandle;

// Path of the device the last successful Open found; Close leaves it, so that a removal
// reported after the link was closed is still recognised.
extern std::string g_hidDevicePath;

// Byte transport over USB HID: 64-byte pieces in 65-byte output reports (report ID 0), 64 data
// bytes out of each input report. All system calls go through the seam of HidBackend.h.
class CHidLink final : public CLink {
public:
    static constexpr int REPORT_DATA_SIZE = 64;
    static constexpr int REPORT_SIZE = REPORT_DATA_SIZE + 1;
    static constexpr int READ_TIMEOUT_MS = 100;
    // The system's HID read cannot be woken, so a read waits in slices of this length and
    // looks for a wake-up between them: the bound on how late a staged request or a stop is
    // seen while the link waits.
    static constexpr int READ_SLICE_MS = 1;

    CHidLink() = default;
    ~CHidLink();
    CHidLink(const CHidLink&) = delete;
    CHidLink& operator=(const CHidLink&) = delete;

    // Opens the first present device with the IDs (IDs above 0xFFFF never match); removal of
    // that device is then reported to notifyTarget. 1 when a device was found and opened.
    int Open(uint32_t vendorId, uint32_t productId, MessageTarget* notifyTarget);
    bool IsOpen() const override { return m_deviceFound != 0; }
    int Write(const uint8_t* data, uint16_t length) override;
    // One report's 64 data bytes as soon as one is there, else 0 after READ_TIMEOUT_MS.
    uint16_t Read(uint8_t* buffer, uint16_t size) override;
    void Close() override;
    void Wake() override { m_wake = true; }
    bool MatchesDevicePath(const char* path) const;

private:
    HidDeviceHandle* m_device = nullptr;
    int m_deviceFound = 0;
    std::atomic<bool> m_wake{false};
};
