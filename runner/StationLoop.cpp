#include "runner/StationLoop.h"

#include "links/DeviceMonitor.h"
#include "links/HidDeviceList.h"
#include "platform/Interrupt.h"
#include "platform/SystemNames.h"

namespace ostrel::runner {

namespace {

using namespace std::chrono_literals;
using Clock = PlugWatch::Clock;

// The loop looks at the interrupt count at least this often, as a device's run does.
constexpr auto INTERRUPT_POLL = 100ms;

// Posted to the loop when a device's write has ended: wParam the Outcome, the device's path as
// the message data. WM_USER + 0x40, clear of the engine's numbers.
constexpr uint32_t WM_PLUG_WRITE_ENDED = 0x0440;

} // namespace

void StationLoop::Ended(const std::string& path, Outcome outcome) {
    PostedMessage message;
    message.message = WM_PLUG_WRITE_ENDED;
    message.wParam = static_cast<uintptr_t>(outcome);
    message.SetData(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    m_queue.Post(message);
}

void StationLoop::Run() {
    // Notices of devices that come while the present ones are first looked at are not lost:
    // they wait in the queue.
    const std::unique_ptr<DeviceChangeRegistration> notices =
        HidBackendOrSystem(m_setup.hidBackend).WatchDevices(&m_queue);
    if (!notices)
        m_observer.OnNoNotices(RESCAN_INTERVAL);
    m_observer.OnWaiting();
    auto nextScan = Clock::now();
    int interrupts = 0;
    for (;;) {
        if (const int now = InterruptCount(); now != interrupts) {
            interrupts = now;
            if (interrupts == 1 && !m_running.empty())
                m_observer.OnLetFinish(m_running.size());
            m_stopping = true;
        }
        if ((m_stopping || CountReached()) && m_running.empty())
            break;
        if (!m_stopping && !CountReached() && Clock::now() >= nextScan) {
            Scan();
            nextScan = Clock::now() + RESCAN_INTERVAL;
        }
        PostedMessage message;
        if (!m_queue.Wait(message, INTERRUPT_POLL))
            continue;
        if (message.message == WM_PLUG_WRITE_ENDED) {
            OnEnded(message);
        } else if (message.message == WM_DEVICECHANGE) {
            if (message.wParam == DBT_DEVICEREMOVECOMPLETE)
                m_plugs.Removed(
                    std::string(reinterpret_cast<const char*>(message.data), message.dataLength));
            nextScan = Clock::now();
        }
    }
}

void StationLoop::Scan() {
    const std::vector<HidDeviceInfo> present =
        FindHidDevices(HidBackendOrSystem(m_setup.hidBackend), m_setup.vendorId, m_setup.productId);
    for (const HidDeviceInfo& device : m_plugs.Present(present, Clock::now())) {
        m_running.push_back(device);
        m_observer.OnPluggedIn(device);
    }
}

void StationLoop::OnEnded(const PostedMessage& message) {
    const std::string path(reinterpret_cast<const char*>(message.data), message.dataLength);
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->path != path)
            continue;
        m_plugs.Finished(*it, Clock::now());
        if (static_cast<Outcome>(message.wParam) == Outcome::success)
            ++m_written;
        m_running.erase(it);
        return;
    }
}

} // namespace ostrel::runner
