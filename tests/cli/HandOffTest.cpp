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

constexpr uint8_t ERASE = 2, PROGRAM = 3, VERIFY = 4;
// Measured at well under 2 ms on an idle machine; the bound leaves room for a loaded one (and
// the sanitizer builds) while still catching a request that waits out a read or an image build.
constexpr Ms BOUND{10.0};

// From the device's log: the time from the last answer of one command it sent to the first
// request of the next command it received.
std::optional<Ms> HandOff(const sim::Device& device, uint8_t answered, uint8_t next) {
    std::optional<sim::Clock::time_point> lastAnswer;
    for (const sim::LogEntry& entry : device.Log()) {
        if (entry.payload.empty())
            continue;
        if (entry.direction == sim::LogEntry::Direction::sent && entry.payload[0] == answered)
            lastAnswer = entry.time;
        if (entry.direction == sim::LogEntry::Direction::received && entry.payload[0] == next &&
            lastAnswer)
            return Ms(entry.time - *lastAnswer);
    }
    return std::nullopt;
}

std::optional<Ms> VerifyHandOff(const sim::Device& device) {
    return HandOff(device, PROGRAM, VERIFY);
}

// The gap of one whole write by the ostrel-flash process with the link options given.
void ExpectPromptHandOff(const sim::Device& device, const std::vector<std::string>& link) {
    std::vector<std::string> argv{OSTREL_FLASH_PROGRAM};
    argv.insert(argv.end(), link.begin(), link.end());
    argv.push_back("write");
    ChildProcess flash(argv);
    ASSERT_EQ(flash.Wait(), 0) << flash.Err();
    const std::optional<Ms> gap = VerifyHandOff(device);
    ASSERT_TRUE(gap);
    std::printf("verify request %.2f ms after the last program answer\n", gap->count());
    EXPECT_LT(gap->count(), BOUND.count());
}

TEST(HandOff, VerifyFollowsTheLastProgramAnswerAtOnceOnEveryLink) {
    {
        SCOPED_TRACE("UDP, the ostrel-flash process");
        sim::Device device;
        sim::UdpEndpoint udp(device);
        ExpectPromptHandOff(device, {"--udp", "127.0.0.1:" + std::to_string(udp.Port())});
    }
    {
        SCOPED_TRACE("serial, the ostrel-flash process");
        sim::Device device;
        sim::PtyEndpoint pty(device);
        ExpectPromptHandOff(device, {"--serial", pty.SlavePath()});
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
        const std::optional<Ms> afterErase = HandOff(device, ERASE, PROGRAM);
        ASSERT_TRUE(gap && afterErase);
        std::printf("verify request %.2f ms after the last program answer, first program frame "
                    "%.2f ms after the erase answer\n",
                    gap->count(), afterErase->count());
        // The simulated device's side of the seam runs on threads of this process, whose
        // scheduling a loaded machine delays: the verify hand-off is held to the erase's, which
        // goes the same way without an image to build.
        EXPECT_LT(gap->count(), afterErase->count() + BOUND.count());
    }
}

} // namespace
} // namespace ostrel::clitest
