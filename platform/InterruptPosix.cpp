#include "platform/Interrupt.h"

#include <atomic>
#include <csignal>

namespace {

// Written by the signal handler: lock-free atomics are safe to touch there. Process-wide by
// nature, since signals are.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    g_firstSignal.compare_exchange_strong(none, signal);
    g_interrupts.fetch_add(1);
}

} // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls that the signal breaks into go on: the main loop looks at the flag within its own
    // short waits.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptCount() {
    return g_interrupts.load();
}

int InterruptExitStatus() {
    const int signal = g_firstSignal.load();
    return signal != 0 ? 128 + signal : 0;
}

void RaiseInterrupt() {
    OnInterrupt(SIGINT);
}

void ClearInterrupts() {
    g_firstSignal.store(0);
    g_interrupts.store(0);
}
