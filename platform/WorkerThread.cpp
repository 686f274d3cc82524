/*
 * Runs a procedure on a pthread and keeps its result; m_joined stops Join, ForceEnd and the
 * destructor from joining the same thread twice.
 */
#include "platform/WorkerThread.h"

std::unique_ptr<CWorkerThread> CWorkerThread::Start(Procedure procedure, void* argument) {
    std::unique_ptr<CWorkerThread> thread(new CWorkerThread());
    // Both are set before the thread is created, since Run may read them at once.
    thread->m_procedure = procedure;
    thread->m_argument = argument;
    if (pthread_create(&thread->m_thread, nullptr, &CWorkerThread::Run, thread.get()) != 0)
        return nullptr;
    return thread;
}

void* CWorkerThread::Run(void* self) {
    auto* thread = static_cast<CWorkerThread*>(self);
    const unsigned result = thread->m_procedure(thread->m_argument);
    thread->m_exitCode.store(static_cast<int>(result));
    return nullptr;
}

void CWorkerThread::Join() {
    if (!m_joined) {
        pthread_join(m_thread, nullptr);
        m_joined = true;
    }
}

void CWorkerThread::ForceEnd(int exitCode) {
    if (m_joined)
        return;
    pthread_cancel(m_thread);
    pthread_join(m_thread, nullptr);
    m_joined = true;
    // Stored after the join, so it replaces a result Run may have stored just before the
    // cancellation.
    m_exitCode.store(exitCode);
}

CWorkerThread::~CWorkerThread() {
    Join();
}
