#pragma once
#include <cstdint>
#include <mutex>

#include "platform/MessageTarget.h"

struct HWND__;

// The message that carries a posted message to the dialog: lParam points to a copy of the
// PostedMessage, which the window deletes once it has handled it. WM_APP + 1, written out so
// that this header needs no system names.
constexpr uint32_t WM_POSTED_MESSAGE = 0x8001;

// The window handle that the engine and the removal monitor post to: each Post becomes a
// WM_POSTED_MESSAGE posted to the dialog's window, carrying its own copy of the message, so
// the data travel as they do on Linux. Posting never waits for the window.
//
// The dialog detaches its handle when its window goes: after Detach returns nothing is posted
// to it any more, and whatever still posts (a worker in its last turn, the removal monitor)
// posts into nothing.
class CWin32MessageTarget final : public MessageTarget {
public:
    void Attach(HWND__* window);
    // Stops posting, and deletes the copies still waiting in the window's queue.
    void Detach();
    void Post(const PostedMessage& message) override;

private:
    std::mutex m_lock;
    HWND__* m_window = nullptr;
};
