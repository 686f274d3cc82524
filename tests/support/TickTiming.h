#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/SystemNames.h"
#include "protocol/LoaderEngine.h"

// The tick count as each frame leaves, read on the worker thread right after its write: the
// gaps between tries as the engine itself timed them.
class SendTicks final : public LinkTraceSink {
public:
    SendTicks() { m_ticks.reserve(32); }
    void OnLinkBytes(bool outgoing, const uint8_t*, uint16_t) override {
        if (!outgoing)
            return;
        std::lock_guard lock(m_mutex);
        m_ticks.push_back(GetTickCount());
    }
    std::vector<uint32_t> Ticks() const {
        std::lock_guard lock(m_mutex);
        return m_ticks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint32_t> m_ticks;
};

// The largest step of the tick count seen over 100 ms: 1 where it counts milliseconds; on
// Windows the count moves with the system timer (about 16 ms, and under Wine whenever its
// server gets round to it).
inline long TickStep() {
    long step = 1;
    uint32_t last = GetTickCount();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
         std::chrono::steady_clock::now() < end;) {
        const uint32_t now = GetTickCount();
        step = std::max(step, static_cast<long>(now - last));
        last = now;
    }
    return step;
}
