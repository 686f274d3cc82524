#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/MessageTarget.h"

namespace ostrel::cli {

// The command line's window handle: the engine's worker and the removal monitor post into a
// fixed ring, and the main loop takes the messages out. Posting allocates nothing and holds
// the lock only to copy one message, so the worker never waits for the main loop.
class MessageQueue final : public MessageTarget {
public:
    // The engine has at most one request outstanding and posts once per request, so a handful
    // of slots is plenty; the rest is headroom for removal notices.
    static constexpr std::size_t CAPACITY = 32;

    void Post(const PostedMessage& message) override;
    // Takes the oldest message, waiting at most `timeout` for one to arrive.
    bool Wait(PostedMessage& message, std::chrono::milliseconds timeout);
    // Messages lost because the ring was full.
    std::size_t Dropped() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::array<PostedMessage, CAPACITY> m_ring{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_dropped = 0;
};

} // namespace ostrel::cli
