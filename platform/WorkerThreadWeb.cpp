// The worker where there are no threads (WebAssembly in a page served without the headers
// that shared memory needs): a started worker is a turn procedure that RunWorkerTurns calls.
// A turn never waits, so a worker's loop becomes a series of turns driven by the page's
// events and timers, on the one thread that runs everything else too.
#include <array>

#include "platform/WorkerThread.h"
#include "platform/WorkerTurns.h"

namespace {
// A page runs one engine; a few more fit for tests that run several.
constexpr std::size_t MAX_WORKERS = 8;
std::array<CWorkerThread*, MAX_WORKERS> g_workers{};
bool g_inTurns = false;

} // namespace

std::unique_ptr<CWorkerThread> CWorkerThread::Start(Procedure procedure, void* argument,
                                                    TurnProcedure turn) {
    if (turn == nullptr)
        return nullptr; // a loop that never returns would hang the page
    for (std::size_t slot = 0; slot < MAX_WORKERS; ++slot) {
        if (g_workers[slot] != nullptr)
            continue;
        std::unique_ptr<CWorkerThread> thread(new CWorkerThread());
        thread->m_procedure = procedure;
        thread->m_turn = turn;
        thread->m_argument = argument;
        // The thread is its slot in the table of turns.
        thread->m_thread = slot;
        g_workers[slot] = thread.get();
        return thread;
    }
    return nullptr;
}

bool RunWorkerTurns() {
    if (g_inTurns)
        return false;
    g_inTurns = true;
    bool worked = false;
    // A turn may end its own worker (none does today); a slot emptied meanwhile is skipped.
    for (CWorkerThread* thread : g_workers)
        if (thread != nullptr && !thread->m_joined && thread->m_turn(thread->m_argument))
            worked = true;
    g_inTurns = false;
    return worked;
}

void CWorkerThread::Run() {}

void CWorkerThread::Join() {
    if (m_joined)
        return;
    m_joined = true;
    g_workers[m_thread] = nullptr;
}

void CWorkerThread::ForceEnd(int exitCode) {
    if (m_joined)
        return;
    Join();
    m_exitCode.store(exitCode);
}

CWorkerThread::~CWorkerThread() {
    Join();
}
