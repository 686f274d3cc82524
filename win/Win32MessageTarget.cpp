#include "win/Win32MessageTarget.h"

#include <windows.h>

static_assert(WM_POSTED_MESSAGE == WM_APP + 1);

void CWin32MessageTarget::Attach(HWND window) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_window = window;
}

void CWin32MessageTarget::Detach() {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        window = m_window;
        m_window = nullptr;
    }
    if (window == nullptr)
        return;
    // Called on the window's thread: what is still queued for the window is taken out here.
    MSG message;
    while (PeekMessageW(&message, window, WM_POSTED_MESSAGE, WM_POSTED_MESSAGE, PM_REMOVE))
        delete reinterpret_cast<PostedMessage*>(message.lParam);
}

void CWin32MessageTarget::Post(const PostedMessage& message) {
    // The lock is held across PostMessageW, which only appends to the window's queue, so that
    // Detach cannot return while a message for the window is being queued.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_window == nullptr)
        return;
    auto* copy = new PostedMessage(message);
    if (!PostMessageW(m_window, WM_POSTED_MESSAGE, 0, reinterpret_cast<LPARAM>(copy)))
        delete copy;
}
