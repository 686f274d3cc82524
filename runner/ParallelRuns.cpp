#include "runner/ParallelRuns.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/WorkerThread.h"

namespace ostrel::runner {

struct ParallelRuns::Job {
    ParallelRuns* runs = nullptr;
    Work work;
    std::unique_ptr<CWorkerThread> thread;
    // Both under the lock: the work has returned, and Add is done with the job.
    bool ended = false;
    bool added = false;
};

ParallelRuns::ParallelRuns() = default;

ParallelRuns::~ParallelRuns() {
    Wait();
}

bool ParallelRuns::Add(Work work) {
    auto job = std::make_unique<Job>();
    job->runs = this;
    job->work = std::move(work);
    Job& added = *job;
    std::vector<std::unique_ptr<Job>> finished;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto done = std::stable_partition(
            m_jobs.begin(), m_jobs.end(),
            [](const std::unique_ptr<Job>& kept) { return !(kept->ended && kept->added); });
        std::move(done, m_jobs.end(), std::back_inserter(finished));
        m_jobs.erase(done, m_jobs.end());
        m_jobs.push_back(std::move(job));
        ++m_running;
    }
    for (const std::unique_ptr<Job>& old : finished)
        if (old->thread)
            old->thread->Join();
    finished.clear();
    std::unique_ptr<CWorkerThread> thread = CWorkerThread::Start(&ParallelRuns::RunJob, &added);
    const bool started = thread != nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    added.thread = std::move(thread);
    added.added = true;
    if (!started) {
        added.ended = true;
        --m_running;
        m_ended.notify_all();
    }
    return started;
}

unsigned ParallelRuns::RunJob(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    job.work();
    ParallelRuns& runs = *job.runs;
    std::lock_guard<std::mutex> hold(runs.m_lock);
    job.ended = true;
    --runs.m_running;
    runs.m_ended.notify_all();
    return 0;
}

void ParallelRuns::Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_ended.wait(hold, [this] { return m_running == 0; });
    // Every work has returned: what is left of each thread is its last instructions.
    for (const std::unique_ptr<Job>& job : m_jobs)
        if (job->thread)
            job->thread->Join();
}

} // namespace ostrel::runner
