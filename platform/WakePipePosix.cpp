// The wake-up of the serial and UDP links on POSIX systems: a non-blocking pipe.
#include <fcntl.h>
#include <unistd.h>

#include "platform/WakePipe.h"

CWakePipe::CWakePipe() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_read = ends[0];
        m_write = ends[1];
    }
}

CWakePipe::~CWakePipe() {
    if (m_read != -1)
        ::close(m_read);
    if (m_write != -1)
        ::close(m_write);
}

void CWakePipe::Wake() {
    if (m_write == -1)
        return;
    // A full pipe already holds a wake-up: the failed write loses nothing.
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_write, &one, 1);
}

bool CWakePipe::Take() {
    if (m_read == -1)
        return false;
    bool woken = false;
    char drained[64];
    while (::read(m_read, drained, sizeof drained) > 0)
        woken = true;
    return woken;
}
