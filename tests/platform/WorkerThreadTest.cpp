// The worker thread object: a normal end and a forced end of a thread stuck in a wait.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "platform/WorkerThread.h"

namespace {

struct StuckWait {
    int pipe[2] = {-1, -1};
    std::atomic<bool> entered{false};
};

// Waits on a pipe nobody writes: the kind of wait a link read that never returns would be.
unsigned WaitForever(void* argument) {
    auto* stuck = static_cast<StuckWait*>(argument);
    stuck->entered = true;
    pollfd never{stuck->pipe[0], POLLIN, 0};
    for (;;)
        poll(&never, 1, -1);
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
    ASSERT_EQ(pipe(stuck.pipe), 0);
    auto thread = CWorkerThread::Start(&WaitForever, &stuck);
    ASSERT_NE(thread, nullptr);
    while (!stuck.entered)
        usleep(1000);
    thread->ForceEnd(-1000);
    EXPECT_EQ(thread->ExitCode(), -1000);
    // Joined: the thread can no longer touch what its argument points to.
    thread.reset();
    close(stuck.pipe[0]);
    close(stuck.pipe[1]);
}
