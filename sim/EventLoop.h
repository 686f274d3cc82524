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

    // `on_readable` runs on the loop's thread whenever `fd` is readable or hung up.
    void start(int fd, std::function<void()> on_readable);
    // Idempotent; returns when the thread has ended. Queued transmissions are discarded.
    void stop();

    // Only from `on_readable`: queue a transmission for its due time.
    void enqueue(Transmission transmission, Send send);

private:
    void run();
    void send_due();

    int fd_ = -1;
    int wake_fd_ = -1;
    std::function<void()> on_readable_;
    std::deque<std::pair<Transmission, Send>> pending_; // loop thread only
    std::thread thread_;
};

} // namespace ostrel::sim
