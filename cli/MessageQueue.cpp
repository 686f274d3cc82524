#include "cli/MessageQueue.h"

namespace ostrel::cli {

void MessageQueue::Post(const PostedMessage& message) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count == CAPACITY) {
            // Dropping the newest keeps the poster from waiting; the main loop's watchdog
            // turns a lost completion into a failure rather than a hang.
            ++m_dropped;
            return;
        }
        m_ring[(m_head + m_count) % CAPACITY] = message;
        ++m_count;
    }
    m_ready.notify_one();
}

bool MessageQueue::Wait(PostedMessage& message, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_ready.wait_for(hold, timeout, [this] { return m_count != 0; }))
        return false;
    message = m_ring[m_head];
    m_head = (m_head + 1) % CAPACITY;
    --m_count;
    return true;
}

std::size_t MessageQueue::Dropped() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dropped;
}

} // namespace ostrel::cli
