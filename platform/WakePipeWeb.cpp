// The wake-up in the browser: a flag. Reads there never wait (the page queues the reports
// that have arrived), so a wake-up only has to be taken, never to end a wait. There is no
// descriptor (Fd is -1); the write end's field holds the flag, 1 when woken.
#include "platform/WakePipe.h"

CWakePipe::CWakePipe() : m_write(0) {}

CWakePipe::~CWakePipe() = default;

void CWakePipe::Wake() {
    m_write = 1;
}

bool CWakePipe::Take() {
    const bool woken = m_write != 0;
    m_write = 0;
    return woken;
}
