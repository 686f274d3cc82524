// The wake-up of the links on Windows: an event object that Wake sets and Take clears. The header
// keeps it where the POSIX pipe keeps its read end: handles of kernel objects hold 32 significant
// bits on 64-bit Windows, so one keeps its value in an int and comes back whole when sign-extended.
#include "platform/WakePipe.h"

#include <windows.h>

namespace {
HANDLE EventOf(int stored) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(stored));
}
} // namespace

CWakePipe::CWakePipe() {
    // Automatic reset: a wake-up stays until a wait takes it, Take's or a read's beside its
    // I/O, and the wait that sees it set clears it in the same step, so that a wake-up given
    // at any moment is either taken by that wait or left for the next one.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event != nullptr)
        m_read = static_cast<int>(reinterpret_cast<intptr_t>(event));
}

CWakePipe::~CWakePipe() {
    if (m_read != -1)
        CloseHandle(EventOf(m_read));
}

void CWakePipe::Wake() {
    if (m_read != -1)
        SetEvent(EventOf(m_read));
}

bool CWakePipe::Take() {
    if (m_read == -1)
        return false;
    return WaitForSingleObject(EventOf(m_read), 0) == WAIT_OBJECT_0;
}
