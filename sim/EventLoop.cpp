#include "sim/EventLoop.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ostrel::sim {

namespace {
// A thread woken from a timed wait after a millisecond of idling runs up to about 0.1 ms late
// on a virtual machine. Paced replies are due at exact times of the timing model, so the loop
// wakes this long ahead of a reply and spins to its due time: at most a fifth of a core while a
// paced device answers every millisecond, nothing when the timing model is off (every reply is
// due at once). A datagram that arrives meanwhile keeps its arrival time, which the UDP device
// takes from the system's receive time stamp.
constexpr auto SPIN_AHEAD = std::chrono::microseconds(200);
} // namespace

EventLoop::EventLoop() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wakeFd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

EventLoop::~EventLoop() {
    Stop();
    ::close(m_wakeFd);
}

void EventLoop::Start(int fd, std::function<void()> onReadable) {
    m_fd = fd;
    m_onReadable = std::move(onReadable);
    m_thread = std::thread([this] { Run(); });
}

void EventLoop::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

void EventLoop::Enqueue(Transmission transmission, Send send) {
    m_pending.emplace_back(std::move(transmission), std::move(send));
}

void EventLoop::SendDue() {
    const auto now = Clock::now();
    while (!m_pending.empty() && m_pending.front().first.due <= now) {
        auto [transmission, send] = std::move(m_pending.front());
        m_pending.pop_front();
        send(transmission.bytes);
    }
}

void EventLoop::Run() {
    // Replies are due at exact times of the timing model; the default timer slack (50 us)
    // would make every paced reply late by up to that much.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        timespec wait{};
        timespec* timeout = nullptr;
        if (!m_pending.empty()) {
            const auto due = m_pending.front().first.due;
            if (due - Clock::now() <= SPIN_AHEAD) {
                while (Clock::now() < due)
                    std::this_thread::yield();
            }
            const auto left = due - SPIN_AHEAD - Clock::now();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            if (ns > 0) {
                wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
                wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            }
            timeout = &wait;
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            return;
        }
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            m_onReadable();
        }
        SendDue();
    }
}

} // namespace ostrel::sim
