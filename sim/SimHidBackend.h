#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/HidBackend.h"

namespace ostrel::sim {

class HidEndpoint;

// The HID seam with simulated devices behind it: each added endpoint is a present HID device
// with the endpoint's path, IDs and description, enumerated in the order added. Writes and reads go
// to the endpoint as the system's HID library would carry them (65-byte output reports with the
// report ID first; 64 data bytes per input report).
//
// Give it to the engine (EngineServices::hidBackend) or the link before the link opens; the backend
// and its endpoints must outlive every link that uses them. Thread-safe: a link's worker may read
// and write while the test thread inspects the backend.
//
// Devices may come and go while a test runs, as if plugged in and pulled out: every watch
// (WatchDevices) hears of each the way the system's monitor tells of a real one.
class SimHidBackend final : public HidBackend {
public:
    static constexpr int ALWAYS = -1;

    SimHidBackend() = default;
    // Frees the handles a test left open; the devices were never the backend's own.
    ~SimHidBackend() override;
    SimHidBackend(const SimHidBackend&) = delete;
    SimHidBackend& operator=(const SimHidBackend&) = delete;

    // The endpoint is presented after those added before it, and its arrival is posted to
    // every watch. An endpoint whose path was removed before is presented again in its old
    // place.
    void AddDevice(HidEndpoint& endpoint);
    // The device is no longer enumerated and cannot be opened, and its removal is posted to
    // every watch; handles already open stay usable until the endpoint itself is unplugged
    // (HidEndpoint::Unplug).
    void RemoveDevice(const std::string& path);
    // Pulling the device out: RemoveDevice, and every call on its open handles fails from now.
    void Unplug(HidEndpoint& endpoint);

    // Opens of the device fail with `error`: the next `count` of them, or every one with
    // always. A device that refuses only its first opens is one whose permission rule has not
    // been applied yet.
    void RefuseOpen(const std::string& path, int error, int count = ALWAYS);

    // Keeps a copy of every output report written, in order (off by default).
    void RecordWrites(bool on);
    std::vector<std::vector<uint8_t>> WrittenReports() const;
    void ClearWrittenReports();

    // Open attempts on the device so far, the refused ones included.
    int OpenAttempts(const std::string& path) const;
    // Handles opened and not yet closed.
    int OpenHandles() const;
    // Close calls with a handle that was not open: each one is a fault of the caller.
    int BadCloses() const;
    // Reads that have started and not yet returned.
    int ReadsInProgress() const { return m_readsInProgress.load(); }
    // Offers the read that a wake-up ends (HasWakeableRead), as the Windows backend does; off
    // by default, as with hidapi. The simulated one looks for the wake-up every millisecond.
    void OfferWakeableRead(bool on) { m_wakeableRead = on; }

    std::vector<HidDeviceInfo> Enumerate() override;
    HidDeviceHandle* Open(const std::string& path, int* error) override;
    int Write(HidDeviceHandle* device, const uint8_t* report, size_t length) override;
    int ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs) override;
    bool HasWakeableRead() const override { return m_wakeableRead; }
    int ReadTimeoutOrWake(HidDeviceHandle* device, uint8_t* data, size_t length, int timeoutMs,
                          CWakePipe& wake) override;
    void Close(HidDeviceHandle* device) override;
    // Arrivals and removals from AddDevice, RemoveDevice and Unplug; the backend must outlive
    // the registration.
    std::unique_ptr<RemovalRegistration> WatchDevices(MessageTarget* target) override;
    // Watches registered and not yet ended.
    int Watches() const;

private:
    class Watch;
    struct Entry {
        HidEndpoint* endpoint;
        bool present = true;
        int refuseError = 0;
        int refuseCount = 0;
        int openAttempts = 0;
    };
    struct Handle {
        HidEndpoint* endpoint;
    };

    // Posts one device-change message to every watch; the caller holds the lock, so the
    // watches hear the changes in the order they were made.
    void Notify(uintptr_t event, const std::string& path);
    void EndWatch(MessageTarget* target);
    Entry* Find(const std::string& path);
    const Entry* Find(const std::string& path) const;
    HidEndpoint* EndpointOf(HidDeviceHandle* device) const;
    // The open handle a device handle names, or the end.
    std::vector<std::unique_ptr<Handle>>::const_iterator FindHandle(HidDeviceHandle* device) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_devices;
    std::vector<std::unique_ptr<Handle>> m_handles;
    std::vector<MessageTarget*> m_watches;
    int m_badCloses = 0;
    bool m_recordWrites = false;
    std::vector<std::vector<uint8_t>> m_written;
    std::atomic<int> m_readsInProgress{0};
    std::atomic<bool> m_wakeableRead{false};
};

} // namespace ostrel::sim
