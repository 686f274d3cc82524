#include "sim/EventLoop.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace ostrel::sim {

EventLoop::EventLoop() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

EventLoop::~EventLoop() {
    stop();
    ::close(wake_fd_);
}

void EventLoop::start(int fd, std::function<void()> on_readable) {
    fd_ = fd;
    on_readable_ = std::move(on_readable);
    thread_ = std::thread([this] { run(); });
}

void EventLoop::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void EventLoop::enqueue(Transmission transmission, Send send) {
    pending_.emplace_back(std::move(transmission), std::move(send));
}

void EventLoop::send_due() {
    const auto now = Clock::now();
    while (!pending_.empty() && pending_.front().first.due <= now) {
        auto [transmission, send] = std::move(pending_.front());
        pending_.pop_front();
        send(transmission.bytes);
    }
}

void EventLoop::run() {
    for (;;) {
        timespec wait{};
        timespec* timeout = nullptr;
        if (!pending_.empty()) {
            const auto left = pending_.front().first.due - Clock::now();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            if (ns > 0) {
                wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            }
            timeout = &wait;
        }
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            return;
        }
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            on_readable_();
        }
        send_due();
    }
}

} // namespace ostrel::sim
