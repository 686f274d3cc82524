#include "win/Win32MessageTarget.h"

#include <windows.h>

static_assert(WM_POSTED_MESSAGE == WM_APP + 1);

void CWin32MessageTarget::Attach(HWND window) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_window = window;
}

void CWin32MessageTarget::Detach() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_window = nullptr;
    }
    m_ring.Clear();
}

void CWin32MessageTarget::Post(const PostedMessage& message) {
    // The lock is held across PostMessageW, which only appends to the window's queue, so that
    // Detach cannot return while a message for the window is being queued.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_window == nullptr || !m_ring.Push(message))
        return;
    // A notice lost to a full system queue costs nothing: the next one takes every message
    // waiting in the ring.
    PostMessageW(m_window, WM_POSTED_MESSAGE, 0, 0);
}
