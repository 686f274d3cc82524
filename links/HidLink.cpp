#include "links/HidLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "links/DeviceMonitor.h"
#include "links/HidBackend.h"
#include "platform/SystemNames.h"

namespace {
// A device that has only just appeared may still be closed to the user while the device
// manager applies its permission rule: the open is tried again for this long.
constexpr uint32_t ACCESS_RETRY_MS = 1500;
constexpr uint32_t ACCESS_RETRY_STEP_MS = 100;

bool IsPermissionError(int error) {
    return error == EACCES || error == EPERM;
}

std::string NotAccessibleText(uint32_t vendorId, uint32_t productId, const std::string& path) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "USB Device with VID= 0x%X and PID= 0x%X is present at %s but cannot be "
                  "opened: permission denied.",
                  static_cast<unsigned>(vendorId), static_cast<unsigned>(productId), path.c_str());
    const std::string advice = HidAccessAdvice();
    return advice.empty() ? text : text + ("\n" + advice);
}
} // namespace

std::string HidNotFoundText(uint32_t vendorId, uint32_t productId, const HidDeviceChoice& choice) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "USB Device with VID= 0x%X and PID= 0x%X",
                  static_cast<unsigned>(vendorId), static_cast<unsigned>(productId));
    std::string text = ids;
    if (!choice.path.empty())
        text += " at " + choice.path;
    if (!choice.serialNumber.empty())
        text += " with serial number \"" + choice.serialNumber + "\"";
    if (!choice.location.empty())
        text += " at USB location " + choice.location;
    return text + " is not found";
}

CHidLink::CHidLink() : m_backend(&SystemHidBackend()) {}

CHidLink::~CHidLink() {
    Close();
}

void CHidLink::SetBackend(HidBackend* backend) {
    m_backend = backend != nullptr ? backend : &SystemHidBackend();
}

HidDeviceHandle* CHidLink::OpenWithRetry(const std::string& path, int* error) {
    const uint32_t start = GetTickCount();
    for (;;) {
        HidDeviceHandle* device = m_backend->Open(path, error);
        if (device != nullptr || !IsPermissionError(*error) ||
            GetTickCount() - start >= ACCESS_RETRY_MS)
            return device;
        if (m_openRetryWait)
            m_openRetryWait(ACCESS_RETRY_STEP_MS);
        else
            Sleep(ACCESS_RETRY_STEP_MS);
    }
}

int CHidLink::Open(uint32_t vendorId, uint32_t productId, MessageTarget* notifyTarget) {
    // Callers close first; a device still held here would otherwise be lost with its handle.
    Close();
    HidBackend& backend = *m_backend;
    std::string deniedPath;
    int otherError = 0;
    // The first matching device in enumeration order that opens wins; one that cannot be
    // opened is passed over. IDs above 0xFFFF can match no 16-bit ID.
    for (const HidDeviceInfo& info : FindHidDevices(backend, vendorId, productId)) {
        if (!m_choice.Matches(info))
            continue;
        int error = 0;
        HidDeviceHandle* device = OpenWithRetry(info.path, &error);
        if (device == nullptr) {
            if (IsPermissionError(error) && deniedPath.empty())
                deniedPath = info.path;
            else if (!IsPermissionError(error) && otherError == 0)
                otherError = error != 0 ? error : EIO;
            continue;
        }
        m_device = device;
        m_deviceFound = 1;
        m_opened = info;
        // A failed registration leaves the link working; removal is then not reported.
        m_removal = backend.WatchRemoval(device, info.path, notifyTarget);
        SetOpenResult(LinkOpenStatus::opened);
        return 1;
    }
    // "Found but not accessible" is its own outcome: the fix is a permission rule, not a cable.
    // A device that is there but failed for another reason is shown as not found, as the user
    // can do nothing else about it, and reported to callers with the system's error.
    if (!deniedPath.empty()) {
        SetOpenResult(LinkOpenStatus::not_accessible, EACCES);
        ShowBox(NotAccessibleText(vendorId, productId, deniedPath), "", MB_ICONERROR);
    } else {
        SetOpenResult(otherError != 0 ? LinkOpenStatus::system_error : LinkOpenStatus::not_found,
                      otherError);
        ShowBox(HidNotFoundText(vendorId, productId, m_choice), "", MB_ICONERROR);
    }
    return 0;
}

int CHidLink::Write(const uint8_t* data, uint16_t length) {
    if (m_deviceFound == 0 || m_device == nullptr || data == nullptr || length == 0)
        return 0;
    m_answerAwaited = true;
    HidBackend& backend = *m_backend;
    const int reports = (length - 1) / REPORT_DATA_SIZE + 1;
    int result = 0;
    for (int i = 0; i < reports; ++i) {
        uint8_t report[REPORT_SIZE];
        std::memset(report, 0xFF, sizeof report);
        report[0] = 0; // report ID: the device has no numbered reports
        const int offset = i * REPORT_DATA_SIZE;
        const int chunk = length - offset < REPORT_DATA_SIZE ? length - offset : REPORT_DATA_SIZE;
        std::memcpy(report + 1, data + offset, static_cast<size_t>(chunk));
        // A failed report does not stop the frame; the engine resends the whole frame later.
        result = backend.Write(m_device, report, sizeof report) == REPORT_SIZE ? 1 : 0;
    }
    return result;
}

void CHidLink::AwaitAnswer(bool awaited) {
    m_answerAwaited = awaited;
    if (!awaited)
        m_nextTryBounded = false;
}

void CHidLink::NextTryDueAfter(uint32_t tickCount) {
    m_nextTryBounded = true;
    m_nextTryDue = tickCount;
}

int CHidLink::ReadWaitMs() const {
    if (!m_answerAwaited || !m_nextTryBounded)
        return READ_TIMEOUT_MS;
    // The try falls due once the tick count has passed the deadline, one millisecond after it.
    // Signed, so that the wrap of the tick count changes nothing.
    const int32_t left = static_cast<int32_t>(m_nextTryDue - GetTickCount()) + 1;
    return std::clamp<int32_t>(left, 0, READ_TIMEOUT_MS);
}

void CHidLink::Wake() {
    {
        std::lock_guard<std::mutex> hold(m_wakeLock);
        m_wake = true;
    }
    m_wakeUp.notify_one();
    m_wakePipe.Wake();
}

// One report into buffer within waitMs (0: only one that is there already), or none; a
// wakeable read also ends at a wake-up.
uint16_t CHidLink::TakeReport(uint8_t* buffer, int waitMs, bool& failed, bool wakeable) {
    uint8_t data[REPORT_DATA_SIZE];
    // A short report is padded with the filler the device puts behind a frame.
    std::memset(data, 0xFF, sizeof data);
    const int got =
        wakeable ? m_backend->ReadTimeoutOrWake(m_device, data, sizeof data, waitMs, m_wakePipe)
                 : m_backend->ReadTimeout(m_device, data, sizeof data, waitMs);
    failed = got < 0;
    if (got <= 0)
        return 0;
    std::memcpy(buffer, data, sizeof data);
    return REPORT_DATA_SIZE;
}

// Always exactly one report's 64 data bytes or none. A caller's buffer smaller than a report
// gets nothing rather than an overrun (the engine passes 245).
uint16_t CHidLink::Read(uint8_t* buffer, uint16_t size) {
    if (m_deviceFound == 0 || m_device == nullptr || buffer == nullptr || size < REPORT_DATA_SIZE)
        return 0;
    using std::chrono::steady_clock;
    const int waitMs = ReadWaitMs();
    // Measured finer than the tick count, whose whole milliseconds would end the wait early.
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto woken = [this] {
        std::lock_guard<std::mutex> hold(m_wakeLock);
        return std::exchange(m_wake, false);
    };
    bool failed = false;
    if (m_backend->HasWakeableRead()) {
        // One read for the whole wait, which a wake-up ends early. A device that has gone
        // fails at once, and its wait is waited out below. The wake-ups until now are the
        // backend's to take with the read; the flag is cleared, or the wait after a failure
        // would end at once on a wake-up long taken.
        woken();
        const uint16_t got = TakeReport(buffer, waitMs, failed, true);
        if (got != 0 || !failed)
            return got;
    } else if (!m_answerAwaited) {
        // Nothing is awaited: whatever comes is a leftover that only needs taking, so the wait
        // is on the wake-up alone.
        if (const uint16_t got = TakeReport(buffer, 0, failed))
            return got;
        std::unique_lock<std::mutex> hold(m_wakeLock);
        m_wakeUp.wait_until(hold, deadline, [this] { return m_wake; });
        if (std::exchange(m_wake, false))
            return 0;
        hold.unlock();
        return failed ? 0 : TakeReport(buffer, 0, failed);
    }
    for (;;) {
        if (woken())
            return 0;
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero())
            return 0;
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int slice = static_cast<int>(std::min<long long>(READ_SLICE_MS, leftMs));
        if (failed) {
            // A device that has gone fails at once. Waiting out the time-out keeps the worker at
            // its usual pace until the window closes the link, instead of spinning.
            Sleep(static_cast<uint32_t>(slice));
            continue;
        }
        if (const uint16_t got = TakeReport(buffer, slice, failed))
            return got;
    }
}

void CHidLink::Close() {
    if (m_device != nullptr) {
        m_backend->Close(m_device);
        m_device = nullptr;
    }
    m_answerAwaited = false;
    m_nextTryBounded = false;
    if (m_deviceFound == 1) {
        m_deviceFound = 0;
        m_removal.reset();
    }
}

bool CHidLink::MatchesDevicePath(const char* path) const {
    // Before any device was found the stored path is empty, and no path names it.
    if (path == nullptr || *path == 0 || m_opened.path.empty())
        return false;
    return SameDevicePath(path, m_opened.path);
}
