// The worker thread object: a normal end and a forced end of a thread stuck in a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/WorkerThread.h"

namespace {

struct StuckWait {
    std::atomic<bool> entered{false};
};

// Sleeps for ever in the system's wait: the kind of wait a link read that never returns would be.
unsigned WaitForever(void* argument) {
    auto* stuck = static_cast<StuckWait*>(argument);
    stuck->entered = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
}

unsigned ReturnSeven(void*) {
    return 7;
}

} // namespace

TEST(WorkerThread, ProcedureResultIsTheExitCode) {
    auto thread = CWorkerThread::Start(&ReturnSeven, nullptr);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_EQ(thread->ExitCode(), 7);
}

TEST(WorkerThread, ForcedEndStopsAThreadStuckInAWait) {
    StuckWait stuck;
    auto thread = CWorkerThread::Start(&WaitForever, &stuck);
    ASSERT_NE(thread, nullptr);
    while (!stuck.entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread->ForceEnd(-1000);
    EXPECT_EQ(thread->ExitCode(), -1000);
    // Joined: the thread can no longer touch what its argument points to.
    thread.reset();
}
