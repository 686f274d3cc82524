/*
 * Keeps a bounded, mutex-guarded list of frames and renders entries as text. Add shows an entry to
 * the observer and then stores or counts it, while Snapshot hands out a copy that can be read
 * without the lock.
 */
#include "sim/FrameLog.h"

#include <cstdio>
#include <utility>

namespace ostrel::sim {

void FrameLog::Add(LogEntry entry) {
    std::lock_guard lock(m_mutex);
    // Must come before the move below, which empties the entry. The observer also sees entries
    // that are beyond CAPACITY.
    if (m_observer) {
        m_observer(entry);
    }
    if (m_entries.size() < CAPACITY) {
        m_entries.push_back(std::move(entry));
    } else {
        ++m_overflow;
    }
}

std::vector<LogEntry> FrameLog::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::size_t FrameLog::Overflow() const {
    std::lock_guard lock(m_mutex);
    return m_overflow;
}

void FrameLog::SetObserver(std::function<void(const LogEntry&)> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes, std::size_t limit) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    const std::size_t shown = bytes.size() < limit ? bytes.size() : limit;
    // Three characters per byte, plus four for the " ..." mark.
    text.reserve(shown * 3 + 4);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0x0F];
    }
    if (shown < bytes.size()) {
        text += " ...";
    }
    return text;
}

std::string FormatLogEntry(const LogEntry& entry, Clock::time_point origin) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(entry.time - origin).count();
    char head[96];
    // snprintf stops at 95 characters, so an overlong note is cut and the hex bytes still follow.
    std::snprintf(head, sizeof head, "%10.3f ms %s %4zu bytes  %-28s ",
                  static_cast<double>(micros) / 1000.0,
                  entry.direction == LogEntry::Direction::received ? "<-" : "->", entry.raw.size(),
                  entry.note.c_str());
    return head + HexBytes(entry.raw, 48);
}

} // namespace ostrel::sim
