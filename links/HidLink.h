#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "links/HidDeviceList.h"
#include "links/Link.h"
#include "platform/WakePipe.h"

class HidBackend;
class MessageTarget;
class RemovalRegistration;
struct HidDeviceHandle;

// How Open waits between its tries at a device that refuses access (one that has only just
// appeared may still be getting its permissions). Without a wait of the program's own it
// sleeps; the window gives one that keeps its windows painting. Called on the thread that
// calls Open, with the milliseconds to wait.
using HidOpenRetryWait = std::function<void(uint32_t ms)>;

// Byte transport over USB HID: 64-byte pieces in 65-byte output reports (report ID 0), 64 data
// bytes out of each input report. All system calls go through the seam of HidBackend.h.
class CHidLink final : public CLink {
public:
    static constexpr int REPORT_DATA_SIZE = 64;
    static constexpr int REPORT_SIZE = REPORT_DATA_SIZE + 1;
    static constexpr int READ_TIMEOUT_MS = 100;
    // Where the system waits on a HID read and a wake-up together (Windows), a read is one wait
    // on both. hidapi's read cannot be woken, so there, while an answer is awaited, a read
    // waits in slices of this length and looks for a wake-up between them; while none is
    // awaited it waits on the wake-up alone and then takes what has arrived without waiting: an
    // idle link then costs nothing, and a staged request or a stop is seen at once either way.
    static constexpr int READ_SLICE_MS = 1;

    CHidLink();
    ~CHidLink();
    CHidLink(const CHidLink&) = delete;
    CHidLink& operator=(const CHidLink&) = delete;

    // Opens the first present device with the IDs (IDs above 0xFFFF never match) that the
    // device choice allows; removal of that device is then reported to notifyTarget. 1 when a
    // device was found and opened.
    int Open(uint32_t vendorId, uint32_t productId, MessageTarget* notifyTarget);
    bool IsOpen() const override { return m_deviceFound != 0; }
    int Write(const uint8_t* data, uint16_t length) override;
    // One report's 64 data bytes as soon as one is there, else 0 after READ_TIMEOUT_MS, or
    // sooner once the reader's next try has fallen due (NextTryDueAfter).
    uint16_t Read(uint8_t* buffer, uint16_t size) override;
    void Close() override;
    void Wake() override;
    void AwaitAnswer(bool awaited) override;
    void NextTryDueAfter(uint32_t tickCount) override;
    bool MatchesDevicePath(const char* path) const;

    // The HID backend every call goes through (null: the system's HID library) and the wait
    // between tries at a refused device. Set while the link is closed.
    void SetBackend(HidBackend* backend);
    void SetOpenRetryWait(HidOpenRetryWait wait) { m_openRetryWait = std::move(wait); }
    // Which devices with the IDs Open may take (by default any: the first that opens). Set
    // while the link is closed.
    void SetDeviceChoice(HidDeviceChoice choice) { m_choice = std::move(choice); }
    // Path of the device the last successful Open found; Close leaves it, so that a removal
    // reported after the link was closed is still recognised.
    const std::string& DevicePath() const { return m_opened.path; }
    // The same device as the system described it when it was opened.
    const HidDeviceInfo& OpenedDevice() const { return m_opened; }

private:
    HidDeviceHandle* OpenWithRetry(const std::string& path, int* error);

    HidBackend* m_backend;
    HidOpenRetryWait m_openRetryWait;
    HidDeviceChoice m_choice;
    HidDeviceInfo m_opened;
    std::unique_ptr<RemovalRegistration> m_removal;
    HidDeviceHandle* m_device = nullptr;
    int m_deviceFound = 0;
    uint16_t TakeReport(uint8_t* buffer, int waitMs, bool& failed, bool wakeable = false);
    // How long the next read may wait: READ_TIMEOUT_MS, or less when the reader's next try
    // falls due sooner.
    int ReadWaitMs() const;

    std::mutex m_wakeLock;
    std::condition_variable m_wakeUp;
    bool m_wake = false; // guarded by m_wakeLock
    // The same wake-ups, for a backend that waits on them beside its read.
    CWakePipe m_wakePipe;
    // Set by each write (a request is out), cleared by the reader when its answer came or its
    // tries ran out. Used on the reading thread only.
    bool m_answerAwaited = false;
    // While an answer is awaited: the tick count after which the reader's next try falls due.
    // Used on the reading thread only.
    bool m_nextTryBounded = false;
    uint32_t m_nextTryDue = 0;
};
