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
class CMessageRing {
public:
    // The engine has at most one request outstanding and posts once per request, so a handful
    // of slots is plenty; the rest is headroom for removal notices.
    static constexpr std::size_t CAPACITY = 32;

    // Copies the message in; false when the ring was full, in which case the newest message
    // is the one dropped (and counted), so that the poster never waits.
    bool Push(const PostedMessage& message);
    // Takes the oldest message; false when there is none.
    bool Pop(PostedMessage& message);
    // The same, waiting at most `timeout` for a message to arrive.
    bool WaitPop(PostedMessage& message, std::chrono::milliseconds timeout);
    // Forgets every message still waiting.
    void Clear();
    // Messages lost because the ring was full.
    std::size_t Dropped() const;

private:
    bool TakeLocked(PostedMessage& message);

    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::array<PostedMessage, CAPACITY> m_ring{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_dropped = 0;
};
