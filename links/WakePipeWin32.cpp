// The wake-up of the serial and UDP links on Windows: an event object that Wake sets and Take
// clears. The header keeps it where the POSIX pipe keeps its read end: handles of kernel
// objects hold 32 significant bits on 64-bit Windows, so one keeps its value in an int and
// comes back whole when sign-extended.
#include "links/WakePipe.h"

#include <windows.h>

namespace {
HANDLE EventOf(int stored) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(stored));
}
} // namespace

CWakePipe::CWakePipe() {
    // Manual reset: a wake-up stays until the reader takes it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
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
    const bool woken = WaitForSingleObject(EventOf(m_read), 0) == WAIT_OBJECT_0;
    ResetEvent(EventOf(m_read));
    return woken;
}
