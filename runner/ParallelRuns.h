#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CWorkerThread;

namespace ostrel::runner {

// Runs the work of several devices at once, each on a thread of its own, started at once, so
// that a device that goes silent, fails or is pulled out changes nothing for the others. Work
// may be added while other work runs (a station adds each device as it is plugged in); the
// threads of work that has returned are joined at the next Add, so that a station that runs for
// days holds only what its running devices need.
//
// Thread-safe: Add and Wait may be called from any thread but a work's own.
class ParallelRuns {
public:
    using Work = std::function<void()>;

    ParallelRuns();
    // Waits for every work that still runs.
    ~ParallelRuns();
    ParallelRuns(const ParallelRuns&) = delete;
    ParallelRuns& operator=(const ParallelRuns&) = delete;

    // Starts `work` on a thread of its own. False when the system refused a thread: the work is
    // then not run, and the caller says so.
    bool Add(Work work);
    // Until every work added so far has returned.
    void Wait();

private:
    struct Job;
    static unsigned RunJob(void* job);

    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    // The work still running, and that which has returned whose threads a later Add joins.
    std::vector<std::unique_ptr<Job>> m_jobs;
    std::size_t m_running = 0;
};

} // namespace ostrel::runner
