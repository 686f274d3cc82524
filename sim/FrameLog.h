#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::sim {

using Clock = std::chrono::steady_clock;

struct LogEntry {
    enum class Direction { received, sent };
    Direction direction = Direction::received;
    // Received: when the frame's last byte reached the device. Sent: when the transmission
    // is due on the link (the time the device schedules it for).
    Clock::time_point time;
    std::vector<std::uint8_t> payload; // decoded payload without CRC; empty for noise
    std::vector<std::uint8_t> raw;     // bytes as on the link
    bool crcOk = false;                // sent: false only for the deliberately bad frame
    std::string note;                  // what became of the frame, or what was sent
};

// Thread-safe record of every frame in and out. The observer sees each entry as it is
// added, on the adding thread and under the log's lock: it must not call back into the log.
class FrameLog {
public:
    // Enough for many whole updates; beyond it entries are counted, not kept.
    static constexpr std::size_t CAPACITY = 1 << 16;

    void Add(LogEntry entry);
    std::vector<LogEntry> Snapshot() const;
    std::size_t Overflow() const;
    void SetObserver(std::function<void(const LogEntry&)> observer);

private:
    mutable std::mutex m_mutex;
    std::vector<LogEntry> m_entries;
    std::size_t m_overflow = 0;
    std::function<void(const LogEntry&)> m_observer;
};

// One line: milliseconds since `origin`, direction, length, note, then the bytes in hex
// (cut after 48 bytes).
std::string FormatLogEntry(const LogEntry& entry, Clock::time_point origin);

std::string HexBytes(const std::vector<std::uint8_t>& bytes, std::size_t limit);

} // namespace ostrel::sim
