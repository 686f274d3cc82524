// A run that fails once the device was changed says where it left the device and what to run
// next, as an interrupt does: one line on standard error, and in JSON "device_state" in that
// error and in the result. A failure before anything changed the device adds no such line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/CliHarness.h"
#include "wire/Protocol.h"

namespace ostrel::clitest {
namespace {

using sim::Fault;
using sim::FaultKind;

struct LeftCase {
    const char* name;
    std::vector<Fault> faults;
    const char* command;
    int exitCode;
    const char* deviceState;
    // The line on standard error; empty: none.
    const char* line;
};

class DeviceLeft : public testing::TestWithParam<LeftCase> {};

TEST_P(DeviceLeft, AFailureSaysWhereItLeftTheDevice) {
    const LeftCase& c = GetParam();
    UdpSim sim;
    sim.device.SetFaultPlan(c.faults);

    const FlashRun text = RunFlash({"--udp", sim.Target(), c.command});
    EXPECT_EQ(text.exitCode, c.exitCode) << text.out << text.err;
    const std::vector<std::string> errors = text.ErrLines();
    if (std::string(c.line).empty()) {
        EXPECT_EQ(errors, std::vector<std::string>{}) << text.err;
    } else {
        ASSERT_EQ(errors.size(), 1u) << text.err;
        EXPECT_EQ(errors[0].rfind(c.line, 0), 0u) << errors[0];
    }

    UdpSim again;
    again.device.SetFaultPlan(c.faults);
    const FlashRun json = RunFlash({"--udp", again.Target(), "--json", c.command});
    std::vector<nlohmann::json> events;
    for (const std::string& line : json.OutLines())
        events.push_back(nlohmann::json::parse(line));
    ASSERT_FALSE(events.empty());
    const nlohmann::json& result = events.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["exit_code"], c.exitCode);
    EXPECT_EQ(result["device_state"], c.deviceState);
    if (std::string(c.deviceState) != "unchanged")
        EXPECT_EQ(result["bootloader_version"], "1.2");
    else
        EXPECT_FALSE(result.contains("bootloader_version")) << result;
    const nlohmann::json* said = nullptr;
    for (const nlohmann::json& event : events)
        if (event["event"] == "error")
            said = &event;
    if (std::string(c.line).empty()) {
        EXPECT_EQ(said, nullptr) << json.out;
        return;
    }
    ASSERT_NE(said, nullptr) << json.out;
    EXPECT_EQ((*said)["device_state"], c.deviceState);
    const std::string saidText = (*said)["text"];
    EXPECT_EQ(saidText.rfind(c.line, 0), 0u) << saidText;
    if (std::string(c.deviceState) == "partly_programmed") {
        // The records the result counts are the ones the line names.
        EXPECT_EQ(result["records"], 2606);
        const int sent = result["records_sent"];
        EXPECT_GT(sent, 0);
        EXPECT_LT(sent, 2606);
        EXPECT_NE(saidText.find("(" + std::to_string(sent) + " of 2606 records sent)"),
                  std::string::npos)
            << saidText;
    } else {
        EXPECT_FALSE(result.contains("records_sent")) << result;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, DeviceLeft, testing::Values(
    // 50 frames taken (the version request, the erase, 48 program frames), then silence: the
    // 49th program frame runs out of tries.
    LeftCase{"StopsAnsweringWhileProgramming",
             {Fault{FaultKind::stop_after_frame, 50, CMD_PROGRAM}}, "write", 1,
             "partly_programmed",
             "failed: the device is partly programmed ("},
    LeftCase{"FailsItsVerification", {Fault{FaultKind::corrupt_before_verify, 100}}, "write", 1,
             "verification_failed",
             "failed: the device's flash does not match the firmware; run \"write\" to erase, "
             "program and verify it, with the same link options"},
    // The run changed nothing, but the device does not hold the firmware all the same.
    LeftCase{"VerifyOfAnErasedDevice", {}, "verify", 1, "verification_failed",
             "failed: the device's flash does not match the firmware"},
    // Nothing was sent that changes the flash: the device is as it was, and no line says so.
    LeftCase{"NoBootloaderAnswers", {Fault{FaultKind::silent}}, "write", 1, "unchanged", ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace ostrel::clitest
