#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"

namespace ostrel::test {

// A window handle for tests: records every posted message with the time it arrived, from any
// thread, and lets the test wait for one. Post only appends under a short lock, so the poster
// never waits for the test.
class MessageRecorder final : public MessageTarget {
public:
    using Clock = std::chrono::steady_clock;
    using Match = std::function<bool(const PostedMessage&)>;

    struct Entry {
        PostedMessage message;
        Clock::time_point time;
    };

    void Post(const PostedMessage& message) override;

    // Waits until a message that matches and has not been taken yet is recorded, takes it
    // and returns it; nothing when none came within the time-out. Successive calls thus
    // return successive matching messages. The match runs under the recorder's lock and must
    // not call back into the recorder.
    std::optional<PostedMessage> WaitFor(const Match& match, std::chrono::milliseconds timeout);
    std::optional<PostedMessage> WaitFor(uint32_t message, std::chrono::milliseconds timeout);

    // Every message recorded so far, taken or not, oldest first.
    std::vector<Entry> Entries() const;
    std::size_t Count(uint32_t message) const;
    // Forgets every message.
    void Clear();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    std::vector<Entry> m_entries;
    std::vector<bool> m_taken;
};

// The data of a message as text: a device path, for instance.
inline std::string MessageText(const PostedMessage& message) {
    return std::string(reinterpret_cast<const char*>(message.data), message.dataLength);
}

} // namespace ostrel::test
