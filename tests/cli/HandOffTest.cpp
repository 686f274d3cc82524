// How soon the verify request follows the last program answer, timed by the simulated device
// (which answers at once) while the real ostrel-flash process drives it over UDP and a
// pseudo-terminal, and the command line's own code drives it over the HID seam. The other
// hand-offs of an update take a millisecond or two; the verify request must not wait on the
// worker's read or on a build of the image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimHidBackend.h"
#include "sim/UdpEndpoint.h"
#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

constexpr uint8_t PROGRAM = 3, VERIFY = 4;
// Measured at well under 2 ms on an idle machine; the bound leaves room for a loaded one (and
// the sanitizer builds) while still catching a request that waits out a read or an image build.
constexpr Ms BOUND{10.0};

// From the device's log: the time from the last program answer it sent to the verify request
// it received.
std::optional<Ms> VerifyHandOff(const sim::Device& device) {
    std::optional<sim::Clock::time_point> lastProgramAnswer;
    for (const sim::LogEntry& entry : device.Log()) {
        if (entry.payload.empty())
            continue;
        if (entry.direction == sim::LogEntry::Direction::sent && entry.payload[0] == PROGRAM)
            lastProgramAnswer = entry.time;
        if (entry.direction == sim::LogEntry::Direction::received && entry.payload[0] == VERIFY &&
            lastProgramAnswer)
            return Ms(entry.time - *lastProgramAnswer);
    }
    return std::nullopt;
}

TEST(HandOff, VerifyFollowsTheLastProgramAnswerAtOnceOnEveryLink) {
    {
        SCOPED_TRACE("UDP, the ostrel-flash process");
        sim::Device device;
        sim::UdpEndpoint udp(device);
        ChildProcess flash(
            {OSTREL_FLASH_PROGRAM, "--udp", "127.0.0.1:" + std::to_string(udp.Port()), "write"});
        ASSERT_EQ(flash.Wait(), 0) << flash.Err();
        const std::optional<Ms> gap = VerifyHandOff(device);
        ASSERT_TRUE(gap);
        std::printf("verify request %.2f ms after the last program answer\n", gap->count());
        EXPECT_LT(gap->count(), BOUND.count());
    }
    {
        SCOPED_TRACE("serial, the ostrel-flash process");
        sim::Device device;
        sim::PtyEndpoint pty(device);
        ChildProcess flash({OSTREL_FLASH_PROGRAM, "--serial", pty.SlavePath(), "write"});
        ASSERT_EQ(flash.Wait(), 0) << flash.Err();
        const std::optional<Ms> gap = VerifyHandOff(device);
        ASSERT_TRUE(gap);
        std::printf("verify request %.2f ms after the last program answer\n", gap->count());
        EXPECT_LT(gap->count(), BOUND.count());
    }
    {
        SCOPED_TRACE("USB HID, through the seam");
        sim::Device device;
        sim::HidEndpoint hid(device);
        sim::SimHidBackend backend;
        backend.AddDevice(hid);
        const FlashRun run = RunFlash({"write"}, &backend);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::optional<Ms> gap = VerifyHandOff(device);
        ASSERT_TRUE(gap);
        std::printf("verify request %.2f ms after the last program answer\n", gap->count());
        EXPECT_LT(gap->count(), BOUND.count());
    }
}

} // namespace
} // namespace ostrel::clitest
