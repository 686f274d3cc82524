/*
 * A first-in, first-out queue under one mutex: Push writes behind the newest message, and both
 * pops take the oldest through TakeLocked, which needs the lock held. m_count tells full from
 * empty, as the next free slot equals m_head in both.
 */
#include "platform/MessageRing.h"

bool CMessageRing::Push(const PostedMessage& message) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count == CAPACITY) {
            ++m_dropped;
            return false;
        }
        // With m_head 30 and m_count 3, the slot is 33 % 32 = 1.
        m_ring[(m_head + m_count) % CAPACITY] = message;
        ++m_count;
    }
    m_ready.notify_one();
    return true;
}

bool CMessageRing::TakeLocked(PostedMessage& message) {
    if (m_count == 0)
        return false;
    message = m_ring[m_head];
    m_head = (m_head + 1) % CAPACITY;
    --m_count;
    return true;
}

bool CMessageRing::Pop(PostedMessage& message) {
    std::lock_guard<std::mutex> hold(m_lock);
    return TakeLocked(message);
}

bool CMessageRing::WaitPop(PostedMessage& message, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_ready.wait_for(hold, timeout, [this] { return m_count != 0; }))
        return false;
    return TakeLocked(message);
}

void CMessageRing::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The count of dropped messages survives a clear.
    m_head = 0;
    m_count = 0;
}

std::size_t CMessageRing::Dropped() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dropped;
}
