#pragma once

#include "sim/Device.h"

#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel::sim {

// The thread behind a file-descriptor transport: waits for its descriptor to become
// readable and for queued transmissions to fall due, and sends each at its due time.
// Stopping wakes it through an eventfd, so it never needs a polling interval.
class EventLoop {
public:
    using Send = std::function<void(const std::vector<std::uint8_t>&)>;

    EventLoop(); // throws std::system_error when the eventfd cannot be made
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // `onReadable` runs on the loop's thread whenever `fd` is readable or hung up.
    void Start(int fd, std::function<void()> onReadable);
    // Idempotent; returns when the thread has ended. Queued transmissions are discarded.
    void Stop();

    // Only from `onReadable`: queue a transmission for its due time.
    void Enqueue(Transmission transmission, Send send);

private:
    void Run();
    void SendDue();

    int m_fd = -1;
    int m_wakeFd = -1;
    std::function<void()> m_onReadable;
    std::deque<std::pair<Transmission, Send>> m_pending; // loop thread only
    std::thread m_thread;
};

} // namespace ostrel::sim
