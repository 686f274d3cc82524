#include "platform/WorkerThread.h"

#include <windows.h>

namespace {
HANDLE ThreadHandle(uintptr_t thread) {
    return reinterpret_cast<HANDLE>(thread);
}
} // namespace

std::unique_ptr<CWorkerThread> CWorkerThread::Start(Procedure procedure, void* argument,
                                                    TurnProcedure /*turn*/) {
    std::unique_ptr<CWorkerThread> thread(new CWorkerThread());
    thread->m_procedure = procedure;
    thread->m_argument = argument;
    // The system calls the start routine with its own calling convention (stdcall on 32-bit).
    auto start = [](void* self) WINAPI -> DWORD {
        static_cast<CWorkerThread*>(self)->Run();
        return 0;
    };
    // Normal priority, the default stack size, running at once.
    HANDLE handle = CreateThread(nullptr, 0, start, thread.get(), 0, nullptr);
    if (handle == nullptr) {
        // No thread to wait for: the object goes without waiting for one.
        thread->m_joined = true;
        return nullptr;
    }
    thread->m_thread = reinterpret_cast<uintptr_t>(handle);
    return thread;
}

void CWorkerThread::Run() {
    m_exitCode.store(static_cast<int>(m_procedure(m_argument)));
}

void CWorkerThread::Join() {
    if (!m_joined) {
        WaitForSingleObject(ThreadHandle(m_thread), INFINITE);
        CloseHandle(ThreadHandle(m_thread));
        m_joined = true;
    }
}

// The thread is terminated through its handle with the exit code, then waited for: the end
// of a terminated thread is not immediate, and until it has come the thread could still touch
// what its argument points to.
void CWorkerThread::ForceEnd(int exitCode) {
    if (m_joined)
        return;
    TerminateThread(ThreadHandle(m_thread), static_cast<DWORD>(exitCode));
    WaitForSingleObject(ThreadHandle(m_thread), INFINITE);
    CloseHandle(ThreadHandle(m_thread));
    m_joined = true;
    m_exitCode.store(exitCode);
}

CWorkerThread::~CWorkerThread() {
    Join();
}
