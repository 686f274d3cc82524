#pragma once
#include <chrono>
#include <cstddef>

#include "platform/MessageRing.h"
#include "platform/MessageTarget.h"

// A window handle for a program without a window (the command line, benchmarks): the engine's
// worker and the removal monitor post into a fixed ring, and the program's main loop takes the
// messages out. Posting allocates nothing and holds the lock only to copy one message, so the
// worker never waits for the main loop. A full ring drops device-change notices, never the
// engine's outcomes (see CMessageRing).
class MessageQueue final : public MessageTarget {
public:
    static constexpr std::size_t CAPACITY = CMessageRing::CAPACITY;

    void Post(const PostedMessage& message) override { m_ring.Push(message); }
    // Takes the oldest message, waiting at most `timeout` for one to arrive.
    bool Wait(PostedMessage& message, std::chrono::milliseconds timeout) {
        return m_ring.WaitPop(message, timeout);
    }
    // Notices lost because the ring was full.
    std::size_t Dropped() const { return m_ring.Dropped(); }

private:
    CMessageRing m_ring;
};
