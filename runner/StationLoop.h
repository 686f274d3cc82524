#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "links/HidBackend.h"
#include "platform/MessageQueue.h"
#include "runner/Outcome.h"
#include "runner/PlugWatch.h"

class HidBackend;

namespace ostrel::runner {

// Hears what a station does. Called on the thread that runs the loop.
class StationObserver {
public:
    virtual ~StationObserver() = default;
    // The system's device notices are not available: new devices are seen by looking at the
    // present ones every `rescan`.
    virtual void OnNoNotices(std::chrono::seconds rescan) = 0;
    // The station waits for devices from now on.
    virtual void OnWaiting() = 0;
    // The first interrupt came while `writing` devices were being written: they may finish.
    virtual void OnLetFinish(std::size_t writing) = 0;
    // A device newly plugged in: its write is to start now, and its end to be told through
    // StationLoop::Ended with the device's path.
    virtual void OnPluggedIn(const HidDeviceInfo& device) = 0;
};

// Which devices a station writes, and how many.
struct StationSetup {
    HidBackend* hidBackend = nullptr; // null: the system's HID library
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    HidDeviceChoice choice;
    // End after this many devices were written; 0: until Ctrl-C.
    int count = 0;
};

// The loop of a station: it registers for the device notices, looks at the present devices on
// each notice (and every RESCAN_INTERVAL as a safety net), has PlugWatch decide which device is
// new, and has each new one written; until `count` devices were written or Ctrl-C, and then
// until every write begun has ended. The first Ctrl-C lets the writes finish (the writes stop
// at the second, which they count themselves).
class StationLoop {
public:
    // Slow on purpose: an idle station enumerates the HID devices every few seconds and
    // otherwise sleeps.
    static constexpr std::chrono::seconds RESCAN_INTERVAL{3};

    StationLoop(const StationSetup& setup, StationObserver& observer)
        : m_setup(setup), m_observer(observer), m_plugs(setup.choice) {}

    void Run();
    // A device's write has ended; from any thread.
    void Ended(const std::string& path, Outcome outcome);

private:
    void Scan();
    void OnEnded(const PostedMessage& message);
    bool CountReached() const { return m_setup.count > 0 && m_written >= m_setup.count; }

    const StationSetup m_setup;
    StationObserver& m_observer;
    PlugWatch m_plugs;
    MessageQueue m_queue;
    std::vector<HidDeviceInfo> m_running;
    int m_written = 0;
    bool m_stopping = false;
};

} // namespace ostrel::runner
