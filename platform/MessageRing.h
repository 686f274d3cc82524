#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/MessageTarget.h"

// The queue between the threads that post messages (the engine's worker, the removal monitor)
// and the thread that handles them. It is a fixed ring: posting copies one message under the
// lock and allocates nothing, so the worker's path stays free of allocations and never waits
// for the handler.
//
// Messages are of two kinds, and only one of them may ever be lost. A device-change notice
// (WM_DEVICECHANGE) tells of a device that went away; another one comes with the next change,
// and a receiver that misses it still ends the request when its tries run out. Every other
// message is an outcome that its receiver waits for (the engine's response or no-response):
// losing one would leave the receiver waiting for ever. So when the ring is full, notices give
// way: a new notice is dropped, and a new outcome takes the place of the newest notice waiting.
// An outcome finds no room only when every slot already holds an outcome, which the engine
// cannot bring about: it keeps one request outstanding and posts once per request, and its
// receiver stages the next request only after taking the outcome of the last.
class CMessageRing {
public:
    static constexpr std::size_t CAPACITY = 32;

    // Copies the message in; false when it was dropped (a notice that found the ring full).
    // The poster never waits.
    bool Push(const PostedMessage& message);
    // Takes the oldest message; false when there is none.
    bool Pop(PostedMessage& message);
    // The same, waiting at most `timeout` for a message to arrive.
    bool WaitPop(PostedMessage& message, std::chrono::milliseconds timeout);
    // Forgets every message still waiting.
    void Clear();
    // Messages lost because the ring was full: notices dropped on arrival or displaced by an
    // outcome, and an outcome that found every slot holding another (see above).
    std::size_t Dropped() const;

    // Whether a message is a notice that may be dropped rather than an outcome.
    static bool IsNotice(const PostedMessage& message);

private:
    bool TakeLocked(PostedMessage& message);
    // Removes the newest notice waiting, moving the messages behind it up; false when none is.
    bool DropNewestNoticeLocked();
    PostedMessage& SlotLocked(std::size_t position) {
        return m_ring[(m_head + position) % CAPACITY];
    }

    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::array<PostedMessage, CAPACITY> m_ring{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_dropped = 0;
};
