// The built programs themselves: ostrel-flash against a spawned ostrel-sim over UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>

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

// `program` alone leaves the device unchecked: a duplicated acknowledgement can stand in for
// the answer to a lost frame. It says so on standard error in every form of output but JSON,
// which has an event for it, and its standard output stays what it was.
struct UncheckedProgramCase {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> out; // for JSON, the events in order (but progress)
    std::string err;
};

TEST(Programs, FlashSaysThatProgramAloneVerifiedNothing) {
    const std::string warning =
        "the programmed firmware was not verified (an acknowledgement does not name the frame it "
        "answers, so a lost frame can go unnoticed); run the same command with \"verify\" in "
        "place of \"program\" to check the device, or use \"write\", which verifies";
    const std::vector<std::string> log = {"Please reset device and invoke bootloader",
                                          "Device connected",
                                          "Bootloader Firmware Version: 1.2",
                                          "Hex file loaded successfully",
                                          "Programming completed",
                                          "summary"};
    const UncheckedProgramCase cases[] = {
        {"text", {}, log, "warning: " + warning + "\n"},
        {"text, quiet", {"-q"}, {}, "warning: " + warning + "\n"},
        {"json",
         {"--json"},
         {"log", "log", "log", "log", "log", "summary", "warning", "result"},
         ""},
        {"json, quiet", {"--json", "-q"}, {"warning", "result"}, ""},
    };
    ChildProcess sim({OSTREL_SIM_PROGRAM, "--udp", "127.0.0.1:0"});
    const std::string banner = sim.ReadLine(10000);
    ASSERT_THAT(banner, ::testing::MatchesRegex("listening on udp 127\\.0\\.0\\.1:[0-9]+"));
    const std::string target = "127.0.0.1:" + banner.substr(banner.rfind(':') + 1);

    for (const UncheckedProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {OSTREL_FLASH_PROGRAM, "--udp", target};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        argv.push_back("program");
        ChildProcess flash(argv);
        EXPECT_EQ(flash.Wait(), 0) << flash.Err();
        EXPECT_EQ(flash.Err(), c.err);
        std::vector<std::string> lines = SplitLines(flash.Out());
        if (c.flags.empty() || c.flags[0] != "--json") {
            // Text: the log lines, and the summary line in the place of "summary".
            ASSERT_EQ(lines.size(), c.out.size()) << flash.Out();
            if (!lines.empty()) {
                EXPECT_TRUE(IsSummaryLine(lines.back(), 40272)) << lines.back();
                lines.back() = "summary";
            }
            EXPECT_EQ(lines, c.out);
            continue;
        }
        std::vector<std::string> events;
        for (const std::string& line : lines) {
            const nlohmann::json event = nlohmann::json::parse(line);
            if (event["event"] == "progress")
                continue;
            events.push_back(event["event"]);
            if (event["event"] == "warning") {
                EXPECT_EQ(event, (nlohmann::json{{"event", "warning"}, {"text", warning}}));
            }
            if (event["event"] == "result") {
                EXPECT_EQ(event["outcome"], "success");
            }
        }
        EXPECT_EQ(events, c.out) << flash.Out();
    }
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
