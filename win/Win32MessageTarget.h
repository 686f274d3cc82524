#pragma once
#include <cstdint>
#include <mutex>

#include "platform/MessageRing.h"
#include "platform/MessageTarget.h"

struct HWND__;

// The message that tells the dialog that posted messages wait in its handle's ring: WM_APP + 1,
// written out so that this header needs no system names.
constexpr uint32_t WM_POSTED_MESSAGE = 0x8001;

// The window handle that the engine and the removal monitor post to: Post copies the message
// into a fixed ring and posts WM_POSTED_MESSAGE to the dialog, whose handler takes every
// message waiting (Take), in the order posted. Posting allocates nothing and never waits for
// the window; the data travel as a copy, as they do on Linux.
//
// At most one WM_POSTED_MESSAGE waits in the window's queue: a post sends one only when none is
// waiting, and each Take shows that the window is at work, so the next post sends a new one
// (which a message box opened by a handler takes in its own loop). The window's queue cannot
// fill with them, and should the system refuse one, the next post tries again.
//
// The dialog detaches its handle when its window goes: after Detach returns nothing is posted
// to it any more, and whatever still posts (a worker in its last turn, the removal monitor)
// posts into nothing.
class CWin32MessageTarget final : public MessageTarget {
public:
    void Attach(HWND__* window);
    // Stops posting and forgets the messages still waiting.
    void Detach();
    void Post(const PostedMessage& message) override;
    // On the window's thread: the oldest message waiting; false when there is none.
    bool Take(PostedMessage& message);

private:
    std::mutex m_lock;
    HWND__* m_window = nullptr;
    bool m_noticeQueued = false;
    CMessageRing m_ring;
};
