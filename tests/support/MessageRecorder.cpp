/*
 * Keeps posted messages in arrival order and wakes a test that waits for one. m_entries and
 * m_taken run in parallel under one mutex: Post appends to both and Clear empties both. WaitFor
 * sets a flag instead of erasing, so Entries and Count still see messages already taken.
 */
#include "tests/support/MessageRecorder.h"

namespace ostrel::test {

void MessageRecorder::Post(const PostedMessage& message) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.push_back(Entry{message, Clock::now()});
        m_taken.push_back(false);
    }
    // Notified after the lock is released, so that a woken waiter does not block on it at once.
    m_posted.notify_all();
}

std::optional<PostedMessage> MessageRecorder::WaitFor(const Match& match,
                                                      std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_lock);
    std::optional<PostedMessage> found;
    // The predicate is checked before the first wait too, so a message recorded earlier returns
    // without waiting.
    m_posted.wait_for(hold, timeout, [&] {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_taken[i] && match(m_entries[i].message)) {
                m_taken[i] = true;
                found = m_entries[i].message;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<PostedMessage> MessageRecorder::WaitFor(uint32_t message,
                                                      std::chrono::milliseconds timeout) {
    return WaitFor([message](const PostedMessage& m) { return m.message == message; }, timeout);
}

std::vector<MessageRecorder::Entry> MessageRecorder::Entries() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

std::size_t MessageRecorder::Count(uint32_t message) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::size_t count = 0;
    for (const Entry& entry : m_entries)
        count += entry.message.message == message ? 1 : 0;
    return count;
}

void MessageRecorder::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
    m_taken.clear();
}

} // namespace ostrel::test
