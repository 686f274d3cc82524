#include "platform/MessageRing.h"

#include "platform/SystemNames.h"

bool CMessageRing::IsNotice(const PostedMessage& message) {
    return message.message == WM_DEVICECHANGE;
}

bool CMessageRing::Push(const PostedMessage& message) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count == CAPACITY) {
            // One message is lost either way: the new notice, or the newest notice waiting
            // that gives way to the new outcome.
            ++m_dropped;
            if (IsNotice(message) || !DropNewestNoticeLocked())
                return false;
        }
        SlotLocked(m_count) = message;
        ++m_count;
    }
    m_ready.notify_one();
    return true;
}

bool CMessageRing::DropNewestNoticeLocked() {
    std::size_t position = m_count;
    while (position != 0 && !IsNotice(SlotLocked(position - 1)))
        --position;
    if (position == 0)
        return false;
    // Only outcomes stand behind the newest notice: each moves one slot toward the front.
    for (std::size_t i = position; i < m_count; ++i)
        SlotLocked(i - 1) = SlotLocked(i);
    --m_count;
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
