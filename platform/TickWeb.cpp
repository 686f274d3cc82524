// The tick count and Sleep in the browser. A page cannot block: a wait would freeze it and
// hold up the very events it waits for. Sleep therefore gives the running workers their turns
// instead (so that a stop's wait sees its worker leave) and returns at once.
#include <atomic>
#include <chrono>

#include "platform/SystemNames.h"
#include "platform/Tick.h"
#include "platform/WorkerTurns.h"

namespace {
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

void Sleep(uint32_t /*milliseconds*/) {
    RunWorkerTurns();
}
