#include "links/OverlappedReadWin32.h"

#include <windows.h>

COverlappedRead::COverlappedRead(void* handle) : m_handle(handle) {
    // Manual reset, as overlapped I/O wants: ReadFile clears it as each read starts, and the
    // final wait for the read's result finds it still set when the read has completed.
    m_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

COverlappedRead::~COverlappedRead() {
    if (m_done != nullptr)
        CloseHandle(m_done);
}

int COverlappedRead::Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, void* wake) {
    if (m_done == nullptr)
        return -1;
    OVERLAPPED pending{};
    pending.hEvent = m_done;
    DWORD got = 0;
    if (ReadFile(m_handle, buffer, size, &got, &pending))
        return static_cast<int>(got);
    if (GetLastError() != ERROR_IO_PENDING)
        return -1;
    // The read comes first: when both are signalled, the wait names the read.
    const HANDLE waits[2] = {m_done, wake};
    const DWORD ended = WaitForMultipleObjects(wake != nullptr ? 2 : 1, waits, FALSE, timeoutMs);
    if (ended != WAIT_OBJECT_0) {
        if (m_waitEnded)
            m_waitEnded(m_done);
        CancelIo(m_handle);
    }
    // Whatever ended the wait, the read's own result decides: a read that completed before
    // the cancel took effect succeeded, and its bytes are kept.
    if (GetOverlappedResult(m_handle, &pending, &got, TRUE))
        return static_cast<int>(got);
    return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
}
