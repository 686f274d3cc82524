#include "platform/WorkerThread.h"

#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(OSTREL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {
// The unwinding of a cancelled thread does not go through the sanitizer's own bookkeeping, so
// the frames it abandons keep their poisoned guard zones, and the thread's exit code, which
// runs on that same stack, would be reported as touching them. Everything below the caller's
// frame is dead once the unwinding has reached it.
void ForgetAbandonedFrames() {
#if defined(OSTREL_ADDRESS_SANITIZER)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* stackLow = nullptr;
    size_t stackSize = 0;
    pthread_attr_getstack(&attributes, &stackLow, &stackSize);
    pthread_attr_destroy(&attributes);
    char here = 0;
    auto* low = static_cast<char*>(stackLow);
    if (&here > low)
        __asan_unpoison_memory_region(low, static_cast<size_t>(&here - low));
#endif
}
} // namespace

// pthread_t is an integer on the systems this file serves; the header keeps it as one.
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));

std::unique_ptr<CWorkerThread> CWorkerThread::Start(Procedure procedure, void* argument,
                                                    TurnProcedure /*turn*/) {
    std::unique_ptr<CWorkerThread> thread(new CWorkerThread());
    thread->m_procedure = procedure;
    thread->m_argument = argument;
    pthread_t handle{};
    auto start = [](void* self) -> void* {
        static_cast<CWorkerThread*>(self)->Run();
        return nullptr;
    };
    if (pthread_create(&handle, nullptr, start, thread.get()) != 0) {
        // No thread to join: the object goes without waiting for one.
        thread->m_joined = true;
        return nullptr;
    }
    thread->m_thread = static_cast<uintptr_t>(handle);
    return thread;
}

void CWorkerThread::Run() {
    try {
        const unsigned result = m_procedure(m_argument);
        m_exitCode.store(static_cast<int>(result));
    } catch (...) {
        // ForceEnd's cancellation unwinds as an exception that must go on to the thread's end.
        // It is caught without naming its type: its object is not a real one, and binding a
        // reference to it is undefined.
        ForgetAbandonedFrames();
        throw;
    }
}

void CWorkerThread::Join() {
    if (!m_joined) {
        pthread_join(static_cast<pthread_t>(m_thread), nullptr);
        m_joined = true;
    }
}

void CWorkerThread::ForceEnd(int exitCode) {
    if (m_joined)
        return;
    pthread_cancel(static_cast<pthread_t>(m_thread));
    pthread_join(static_cast<pthread_t>(m_thread), nullptr);
    m_joined = true;
    m_exitCode.store(exitCode);
}

CWorkerThread::~CWorkerThread() {
    Join();
}
