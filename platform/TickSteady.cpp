// The tick count where the system does not provide one (Linux, the browser): milliseconds of
// the steady clock, which never goes back.
#include <atomic>
#include <chrono>

#include "platform/SystemNames.h"
#include "platform/Tick.h"

namespace {
// The test hook's offset, process-wide as the system's tick count is: it moves every engine's
// clock the same way, so that the wrap past zero can be tested.
std::atomic<uint32_t> g_tickOffset{0};
} // namespace

uint32_t GetTickCount() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    return static_cast<uint32_t>(ms) + g_tickOffset.load(std::memory_order_relaxed);
}

void SetTickOffsetForTest(uint32_t offsetMs) {
    g_tickOffset.store(offsetMs, std::memory_order_relaxed);
}
