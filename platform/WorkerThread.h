#pragma once
#include <pthread.h>

#include <atomic>
#include <memory>

// The thread object of a worker: started running a procedure with one argument, and ended
// either by the procedure's return or by force.
class CWorkerThread {
public:
    using Procedure = unsigned (*)(void* argument);

    // Starts a joinable thread at normal priority with the default stack size. Returns null
    // when the system cannot start one.
    static std::unique_ptr<CWorkerThread> Start(Procedure procedure, void* argument);

    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Waits until the thread has finished. Used after the procedure has announced its end, so
    // the wait only covers its last instructions.
    void Join();

    // Ends a thread that does not leave its procedure. The thread is cancelled and then joined,
    // so that when this returns it can no longer touch anything its argument points to. Every
    // wait on the worker's path (poll, read, write, sleep) is a cancellation point, so a thread
    // stuck in a link wait ends there.
    void ForceEnd(int exitCode);

    // The procedure's result, or the code given to ForceEnd; 0 while the thread runs.
    int ExitCode() const { return m_exitCode.load(); }

private:
    CWorkerThread() = default;
    static void* Run(void* self);

    pthread_t m_thread{};
    bool m_joined = false;
    Procedure m_procedure = nullptr;
    void* m_argument = nullptr;
    std::atomic<int> m_exitCode{0};
};
