#include "win/Win32MessageTarget.h"

#include <windows.h>

static_assert(WM_POSTED_MESSAGE == WM_APP + 1);

void CWin32MessageTarget::Attach(HWND window) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_window = window;
    m_noticeQueued = false;
}

void CWin32MessageTarget::Detach() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_window = nullptr;
        m_noticeQueued = false;
    }
    m_ring.Clear();
}

void CWin32MessageTarget::Post(const PostedMessage& message) {
    // The lock is held across PostMessageW, which only appends to the window's queue, so that
    // Detach cannot return while a message for the window is being queued, and so that Take
    // cannot come between the push and the look at the queued notice.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_window == nullptr)
        return;
    // A notice the full ring dropped still leaves messages waiting: the window is told all
    // the same unless it has been told already.
    m_ring.Push(message);
    if (!m_noticeQueued)
        m_noticeQueued = PostMessageW(m_window, WM_POSTED_MESSAGE, 0, 0) != 0;
}

bool CWin32MessageTarget::Take(PostedMessage& message) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The queued notice has reached the window, which takes what is there now; what is posted
    // from here on needs a notice of its own.
    m_noticeQueued = false;
    return m_ring.Pop(message);
}
