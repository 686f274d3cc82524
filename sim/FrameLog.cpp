#include "sim/FrameLog.h"

#include <cstdio>
#include <utility>

namespace ostrel::sim {

void FrameLog::add(LogEntry entry) {
    std::lock_guard lock(mutex_);
    if (observer_) {
        observer_(entry);
    }
    if (entries_.size() < capacity) {
        entries_.push_back(std::move(entry));
    } else {
        ++overflow_;
    }
}

std::vector<LogEntry> FrameLog::snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t FrameLog::overflow() const {
    std::lock_guard lock(mutex_);
    return overflow_;
}

void FrameLog::set_observer(std::function<void(const LogEntry&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes, std::size_t limit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    const std::size_t shown = bytes.size() < limit ? bytes.size() : limit;
    text.reserve(shown * 3 + 4);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    if (shown < bytes.size()) {
        text += " ...";
    }
    return text;
}

std::string format_log_entry(const LogEntry& entry, Clock::time_point origin) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(entry.time - origin).count();
    char head[96];
    std::snprintf(head, sizeof head, "%10.3f ms %s %4zu bytes  %-28s ",
                  static_cast<double>(micros) / 1000.0,
                  entry.direction == LogEntry::Direction::received ? "<-" : "->", entry.raw.size(),
                  entry.note.c_str());
    return head + hex_bytes(entry.raw, 48);
}

} // namespace ostrel::sim
