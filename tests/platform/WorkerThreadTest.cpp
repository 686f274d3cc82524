// The worker thread object: a normal end and a forced end of a thread stuck in a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/SystemNames.h"
#include "platform/WorkerThread.h"

namespace {

struct StuckWait {
    std::atomic<bool> entered{false};
};

// Sleeps for ever in the system's own wait, the kind of wait a link read that never returns
// would be. Not std::this_thread::sleep_for: on Windows its first call sets up the thread's
// state in the threads library, allocating under a process-wide lock, and a thread ended there
// would hold that lock for ever (the test hung now and then under Wine that way). The product's
// worker waits in the system's own calls only.
unsigned WaitForever(void* argument) {
    auto* stuck = static_cast<StuckWait*>(argument);
    stuck->entered = true;
    for (;;)
        Sleep(3600 * 1000);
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
