// Ctrl-C or a terminate request in the middle of a command, sent to the real ostrel-flash
// process talking to the simulated bootloader over loopback UDP: the run ends with one line that
// says where the device was left and what to run next, its JSON result, and the exit status of
// a program ended by that signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli/CliHarness.h"
#include "wire/Protocol.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;

struct InterruptCase {
    const char* name;
    std::vector<Fault> faults;
    const char* command;
    // The signal goes once standard output has shown this text, and the device has had a moment
    // to be where the case wants it.
    const char* after;
    int signal;
    const char* deviceState;
    // The start of the line on standard error.
    const char* line;
};

class Interrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, EndsWithWhereTheDeviceWasLeftAndTheSignalsStatus) {
    const InterruptCase& c = GetParam();
    UdpSim sim;
    sim.device.SetFaultPlan(c.faults);
    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--udp", sim.Target(), "--json", c.command});
    bool seen = false;
    for (std::string line = flash.ReadLine(10000); !line.empty(); line = flash.ReadLine(10000)) {
        if (line.find(c.after) != std::string::npos) {
            seen = true;
            break;
        }
    }
    ASSERT_TRUE(seen) << "never saw \"" << c.after << "\"; standard output:\n" << flash.Out();
    std::this_thread::sleep_for(300ms);
    const auto signalled = std::chrono::steady_clock::now();
    flash.Signal(c.signal);
    const int status = flash.Wait();
    // The worker is stopped without the engine's fixed second.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 900ms);
    EXPECT_EQ(status, 128 + c.signal);

    std::vector<nlohmann::json> events;
    for (const std::string& line : SplitLines(flash.Out()))
        events.push_back(nlohmann::json::parse(line));
    ASSERT_GE(events.size(), 2u);
    const nlohmann::json& error = events[events.size() - 2];
    EXPECT_EQ(error["event"], "error");
    EXPECT_EQ(error["device_state"], c.deviceState);
    EXPECT_EQ(error["text"].get<std::string>().rfind(c.line, 0), 0u) << error["text"];
    nlohmann::json expected = {{"event", "result"},
                               {"command", c.command},
                               {"outcome", "interrupted"},
                               {"exit_code", 128 + c.signal},
                               {"device_state", c.deviceState}};
    if (std::string(c.deviceState) != "unchanged")
        expected["bootloader_version"] = "1.2";
    // The records sent, as the line counts them.
    if (std::string(c.deviceState) == "partly_programmed") {
        expected["records"] = 2606;
        expected["records_sent"] = events.back().value("records_sent", -1);
        EXPECT_NE(error["text"].get<std::string>().find(
                      "(" + std::to_string(expected["records_sent"].get<int>()) + " of 2606 "),
                  std::string::npos)
            << error["text"];
    }
    EXPECT_EQ(events.back(), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Interrupt, testing::Values(
    InterruptCase{"WaitingForTheBootloader", {Fault{FaultKind::silent}}, "write",
                  "Please reset device", SIGINT, "unchanged",
                  "interrupted: the device was not changed"},
    // The device takes 50 frames (the version request, the erase, 48 program frames), then
    // answers none: the tool is resending the 49th program frame.
    InterruptCase{"WhileProgramming", {Fault{FaultKind::stop_after_frame, 50, CMD_PROGRAM}},
                  "write", "Flash Erased", SIGINT, "partly_programmed",
                  "interrupted: the device is partly programmed ("},
    InterruptCase{"TerminatedWhileProgramming",
                  {Fault{FaultKind::stop_after_frame, 50, CMD_PROGRAM}}, "write", "Flash Erased",
                  SIGTERM, "partly_programmed", "interrupted: the device is partly programmed ("},
    InterruptCase{"BeforeTheVerifyIsAnswered", {Fault{FaultKind::drop_replies, 3, CMD_VERIFY}},
                  "write", "Programming completed", SIGINT, "not_verified",
                  "interrupted: the device was programmed but not verified; run \"verify\""},
    InterruptCase{"WhileErasing", {Fault{FaultKind::drop_replies, 3, CMD_ERASE}}, "erase",
                  "Bootloader Firmware Version", SIGINT, "erasing",
                  "interrupted: the erase had been sent"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The same interrupt in plain text: the line goes to standard error, standard output keeps only
// the log.
TEST(InterruptText, TheLineNamesTheRecordsAndWhatToRunNext) {
    UdpSim sim;
    sim.device.SetFaultPlan({Fault{FaultKind::stop_after_frame, 50, CMD_PROGRAM}});
    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--udp", sim.Target(), "write"});
    for (std::string line = flash.ReadLine(10000); !line.empty() && line != "Flash Erased";
         line = flash.ReadLine(10000)) {
    }
    std::this_thread::sleep_for(300ms);
    flash.Signal(SIGINT);
    EXPECT_EQ(flash.Wait(), 130);
    // The records of every frame sent, the one being resent counted once.
    std::size_t sent = 0;
    std::vector<uint8_t> last;
    for (const sim::LogEntry& frame : Received(sim.device, CMD_PROGRAM)) {
        if (frame.payload != last)
            sent += SplitRecords(frame.payload).size();
        last = frame.payload;
    }
    EXPECT_EQ(flash.Err(), "interrupted: the device is partly programmed (" + std::to_string(sent) +
                               " of 2606 records sent); run \"write\" to erase, program and "
                               "verify it, with the same link options\n");
    EXPECT_EQ(flash.Out(), "Please reset device and invoke bootloader\nDevice connected\n"
                           "Bootloader Firmware Version: 1.2\nHex file loaded successfully\n"
                           "Flash Erased\n");
}

// Ctrl-C with several devices at once ends every one of them, each saying where it was left,
// and the run with the signal's status.
TEST(InterruptMany, EveryDeviceSaysWhereItWasLeft) {
    UdpSim first;
    UdpSim second;
    for (UdpSim* sim : {&first, &second})
        sim->device.SetFaultPlan({Fault{FaultKind::stop_after_frame, 50, CMD_PROGRAM}});
    ChildProcess flash(
        {OSTREL_FLASH_PROGRAM, "--udp", first.Target(), "--udp", second.Target(), "write"});
    // Each device stops answering at its 50th frame, and the tool then tries each frame for
    // 1.5 s: the signal comes while both are being programmed.
    for (int i = 0; i < 500 && (Received(first.device, CMD_PROGRAM).size() < 20 ||
                                Received(second.device, CMD_PROGRAM).size() < 20);
         ++i)
        std::this_thread::sleep_for(10ms);
    flash.Signal(SIGINT);
    EXPECT_EQ(flash.Wait(), 130);
    for (const UdpSim* sim : {&first, &second}) {
        SCOPED_TRACE(sim->Target());
        EXPECT_NE(flash.Err().find("[" + sim->Target() +
                                   "] interrupted: the device is partly programmed ("),
                  std::string::npos)
            << flash.Err();
        EXPECT_TRUE(Received(sim->device, CMD_VERIFY).empty());
    }
    EXPECT_NE(flash.Out().find(" interrupted "), std::string::npos) << flash.Out();
}

} // namespace
} // namespace ostrel::clitest
