#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

// The thread object of a worker: started running a procedure with one argument, and ended
// either by the procedure's return or by force.
class CWorkerThread {
public:
    using Procedure = unsigned (*)(void* argument);
    // One pass of a procedure's loop, for a system without threads (the browser): the
    // stand-in there runs the turn of every started worker when the page asks for them (see
    // platform/WorkerTurns.h). It says whether the turn did any work.
    using TurnProcedure = bool (*)(void* argument);

    // Starts a joinable thread at normal priority with the default stack size. Returns null
    // when the system cannot start one. Systems with threads run `procedure` and ignore
    // `turn`; the browser's stand-in runs `turn` instead, and has no worker without one.
    static std::unique_ptr<CWorkerThread> Start(Procedure procedure, void* argument,
                                                TurnProcedure turn = nullptr);

    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Waits until the thread has finished. Used after the procedure has announced its end, so
    // the wait only covers its last instructions.
    void Join();

    // Ends a thread that does not leave its procedure, and waits until it has ended, so that
    // when this returns it can no longer touch anything its argument points to. On POSIX
    // systems the thread is cancelled (every wait on the worker's path, poll, read, write and
    // sleep, is a cancellation point, so a thread stuck in a link wait ends there); on Windows
    // it is terminated.
    void ForceEnd(int exitCode);

    // The procedure's result, or the code given to ForceEnd; 0 while the thread runs.
    int ExitCode() const { return m_exitCode.load(); }

private:
    friend bool RunWorkerTurns();

    CWorkerThread() = default;
    // Runs the procedure on the new thread and keeps its result.
    void Run();

    // The system's thread: a pthread_t, a Windows thread HANDLE, or in the browser the
    // worker's slot in the table of turns.
    uintptr_t m_thread = 0;
    bool m_joined = false;
    Procedure m_procedure = nullptr;
    TurnProcedure m_turn = nullptr;
    void* m_argument = nullptr;
    std::atomic<int> m_exitCode{0};
};
