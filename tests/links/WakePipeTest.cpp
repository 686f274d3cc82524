// The links' wake-up, on the system's own object (a pipe, or on Windows an event).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "platform/WakePipe.h"

namespace {

using Clock = std::chrono::steady_clock;

void SpinFor(Clock::duration wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
    }
}

TEST(WakePipe, TakeReportsAWakeUpOnce) {
    CWakePipe pipe;
    ASSERT_NE(pipe.Fd(), -1);
    EXPECT_FALSE(pipe.Take());
    pipe.Wake();
    pipe.Wake();
    EXPECT_TRUE(pipe.Take());
    EXPECT_FALSE(pipe.Take());
}

// A wake-up given from another thread while the reader is taking the earlier ones (a request
// staged just as the worker looks for a wake-up) is reported by that Take or left for the
// next one; never cleared unseen, which would leave the request waiting out a whole read. The
// wake-ups land at moments spread over the time one Take takes.
TEST(WakePipe, AWakeUpGivenWhileTheReaderTakesIsNeverLost) {
    CWakePipe pipe;
    ASSERT_NE(pipe.Fd(), -1);
    // How long one Take takes here, to spread the wake-ups over.
    const auto before = Clock::now();
    for (int i = 0; i < 200; ++i)
        pipe.Take();
    const auto takeTime = (Clock::now() - before) / 200;

    constexpr int ROUNDS = 500;
    std::atomic<int> started{0};
    std::atomic<int> woken{0};
    std::thread waker([&] {
        std::minstd_rand random(19);
        std::uniform_int_distribution<int> percent(0, 200);
        for (int round = 1; round <= ROUNDS; ++round) {
            while (started.load() != round)
                std::this_thread::yield();
            SpinFor(takeTime * percent(random) / 100);
            pipe.Wake();
            woken.store(round);
        }
    });
    int lost = 0;
    int twice = 0;
    for (int round = 1; round <= ROUNDS; ++round) {
        started.store(round);
        const bool first = pipe.Take();
        while (woken.load() != round)
            std::this_thread::yield();
        const bool second = pipe.Take();
        lost += !first && !second;
        twice += first && second;
    }
    waker.join();
    EXPECT_EQ(lost, 0) << "of " << ROUNDS << " wake-ups";
    EXPECT_EQ(twice, 0) << "of " << ROUNDS << " wake-ups";
}

} // namespace
