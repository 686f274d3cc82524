// The built programs themselves: ostrel-flash against a spawned ostrel-sim over UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

TEST(Programs, FlashWritesToASpawnedSimulator) {
    // Port 0 lets the system choose a free port, which avoids clashes with other processes. The
    // banner is the way to learn which one it chose, and its arrival shows that the simulator is
    // listening.
    ChildProcess sim({OSTREL_SIM_PROGRAM, "--udp", "127.0.0.1:0"});
    const std::string banner = sim.ReadLine(10000);
    ASSERT_THAT(banner, ::testing::MatchesRegex("listening on udp 127\\.0\\.0\\.1:[0-9]+"))
        << sim.Err();
    const std::string port = banner.substr(banner.rfind(':') + 1);

    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--udp", "127.0.0.1:" + port, "write"});
    EXPECT_EQ(flash.Wait(), 0) << flash.Err();
    std::vector<std::string> lines = SplitLines(flash.Out());
    ASSERT_EQ(lines.size(), WRITE_LOG.size() + 1) << flash.Out();
    // No file is given, so the built-in firmware is written, with the 40272 data bytes that info
    // reports for it.
    EXPECT_TRUE(IsSummaryLine(lines.back(), 40272)) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, WRITE_LOG);
    EXPECT_EQ(flash.Err(), "");

    sim.Signal(SIGTERM);
    // A process killed by the signal would not count as a normal exit; 0 means the simulator
    // handled SIGTERM and ended in order.
    EXPECT_EQ(sim.Wait(), 0);
}

// The process ends as soon as its work is done: the worker is stopped without a fixed wait.
TEST(Programs, FlashEndsRightAfterItsLastLine) {
    ChildProcess sim({OSTREL_SIM_PROGRAM, "--udp", "127.0.0.1:0"});
    const std::string banner = sim.ReadLine(10000);
    ASSERT_THAT(banner, ::testing::MatchesRegex("listening on udp 127\\.0\\.0\\.1:[0-9]+"));
    const std::string port = banner.substr(banner.rfind(':') + 1);

    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--udp", "127.0.0.1:" + port, "version"});
    std::string line;
    // Lines before the version are skipped. An empty result ends the loop, and the assertion below
    // then reports that the version line did not come.
    for (std::string next = flash.ReadLine(10000); !next.empty(); next = flash.ReadLine(10000))
        if (next.rfind("Bootloader Firmware Version", 0) == 0) {
            line = next;
            break;
        }
    ASSERT_FALSE(line.empty()) << flash.Out();
    // The clock starts once the last line has been read, so connecting and querying the device do
    // not count towards the limit.
    const auto last = std::chrono::steady_clock::now();
    EXPECT_EQ(flash.Wait(), 0) << flash.Err();
    // Well under the 1000 ms that a fixed stop would take, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(300));

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(Programs, FlashRejectsBadUsageWithExitTwo) {
    // No simulator is needed: a host name in place of a numeric address is refused as bad usage,
    // with nothing on standard output.
    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--udp", "flasher.example:6234", "write"});
    EXPECT_EQ(flash.Wait(), 2);
    EXPECT_EQ(flash.Out(), "");
    EXPECT_NE(flash.Err().find("\"flasher.example:6234\" is not an IPv4 address"),
              std::string::npos)
        << flash.Err();
}

TEST(Programs, FlashPrintsItsVersion) {
    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--version"});
    EXPECT_EQ(flash.Wait(), 0);
    // The exact match also rules out extra lines around the version.
    EXPECT_EQ(flash.Out(), std::string("ostrel-flash ") + OSTREL_VERSION + "\n");
}

} // namespace
} // namespace ostrel::clitest
