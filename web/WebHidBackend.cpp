#include "web/WebHidBackend.h"

#include <cerrno>
#include <cstring>

#include "links/DeviceMonitor.h"
#include "platform/WakePipe.h"
#include "web/PageCalls.h"

namespace {
// The output report's size with its report ID, as the link writes it.
constexpr std::size_t OUTPUT_REPORT_SIZE = WebHidBackend::REPORT_DATA_SIZE + 1;

HidDeviceHandle* HandleOf(uint32_t generation) {
    // Never dereferenced: the handle only names the presentation it was opened on.
    return reinterpret_cast<HidDeviceHandle*>(static_cast<uintptr_t>(generation));
}
} // namespace

WebHidBackend& PageHidBackend() {
    static WebHidBackend backend;
    return backend;
}

HidBackend& SystemHidBackend() {
    return PageHidBackend();
}

// The browser asks for the device in its chooser and reports a refused open to the page, which
// says what to do; the link never sees a permission error here.
std::string HidAccessAdvice() {
    return {};
}

void WebHidBackend::Present(uint16_t vendorId, uint16_t productId) {
    Absent();
    m_present = true;
    m_vendorId = vendorId;
    m_productId = productId;
    m_dropped = 0;
}

void WebHidBackend::Absent() {
    m_present = false;
    m_open = false;
    ++m_generation;
    m_head = 0;
    m_count = 0;
}

std::string WebHidBackend::PathNow() const {
    return "webhid:" + std::to_string(m_generation);
}

bool WebHidBackend::QueueInputReport(const uint8_t* data, std::size_t length) {
    if (!m_open)
        return false;
    if (m_count == QUEUE_REPORTS) {
        ++m_dropped;
        return false;
    }
    uint8_t* slot = m_queue[(m_head + m_count) % QUEUE_REPORTS];
    std::memset(slot, 0xFF, REPORT_DATA_SIZE);
    std::memcpy(slot, data, length < REPORT_DATA_SIZE ? length : REPORT_DATA_SIZE);
    ++m_count;
    return true;
}

std::vector<HidDeviceInfo> WebHidBackend::Enumerate() {
    if (!m_present)
        return {};
    HidDeviceInfo info;
    info.path = PathNow();
    info.vendorId = m_vendorId;
    info.productId = m_productId;
    return {info};
}

HidDeviceHandle* WebHidBackend::Open(const std::string& path, int* error) {
    if (!m_present || path != PathNow()) {
        *error = ENODEV;
        return nullptr;
    }
    m_open = true;
    return HandleOf(m_generation);
}

bool WebHidBackend::IsOpenHandle(HidDeviceHandle* device) const {
    return m_open && device == HandleOf(m_generation);
}

int WebHidBackend::Write(HidDeviceHandle* device, const uint8_t* report, size_t length) {
    if (!IsOpenHandle(device) || length != OUTPUT_REPORT_SIZE || report[0] != 0)
        return -1;
    // The page sends the data with sendReport(0, ...): the report ID travels apart.
    ostrel_page_send_report(report + 1, static_cast<int>(REPORT_DATA_SIZE));
    return static_cast<int>(length);
}

// A device that has gone reads as one with nothing to say: the link would otherwise wait out
// its read time in a loop, and the page cannot wait. The session hears of the removal from the
// page.
int WebHidBackend::ReadTimeout(HidDeviceHandle* device, uint8_t* data, size_t length,
                               int /*timeoutMs*/) {
    if (!IsOpenHandle(device) || m_count == 0)
        return 0;
    const std::size_t copied = length < REPORT_DATA_SIZE ? length : REPORT_DATA_SIZE;
    std::memcpy(data, m_queue[m_head], copied);
    m_head = (m_head + 1) % QUEUE_REPORTS;
    --m_count;
    return static_cast<int>(copied);
}

int WebHidBackend::ReadTimeoutOrWake(HidDeviceHandle* device, uint8_t* data, size_t length,
                                     int timeoutMs, CWakePipe& wake) {
    wake.Take();
    return ReadTimeout(device, data, length, timeoutMs);
}

void WebHidBackend::Close(HidDeviceHandle* device) {
    if (IsOpenHandle(device)) {
        m_open = false;
        m_head = 0;
        m_count = 0;
    }
}

std::unique_ptr<RemovalRegistration> WebHidBackend::WatchDevices(MessageTarget* /*target*/) {
    return nullptr;
}
