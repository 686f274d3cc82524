// The device commands end to end, in-process, against the simulated bootloader on a real UDP
// socket on 127.0.0.1: what the user reads, what the device receives, what ends in its flash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "firmware/FirmwareImage.h"
#include "tests/cli/CliHarness.h"
#include "tests/support/ImageRange.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;

constexpr uint32_t FIRMWARE_DATA_BYTES = 40272;
const std::string TEXT_NO_RESPONSE = "No Response from the device. Operation failed";

// The verification range and CRC as the tool's own image code computes them, with the bytes of
// the range.
struct ToolImage : ImageRange {
    std::vector<uint8_t> bytes;
};

ToolImage BuildToolImage() {
    CFirmwareImage image;
    EXPECT_TRUE(image.LoadFirmware());
    ToolImage tool;
    image.BuildImage(tool, tool.bytes);
    return tool;
}

std::vector<std::string> Connected(std::vector<std::string> after) {
    std::vector<std::string> lines{"Please reset device and invoke bootloader", "Device connected",
                                   "Bootloader Firmware Version: 1.2"};
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

// Each log line of the JSON output as "text: step outcome", or the text alone for a line that
// reports no step.
std::vector<std::string> LogSteps(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> lines;
    for (const nlohmann::json& event : events) {
        if (event["event"] != "log")
            continue;
        std::string line = event["text"];
        if (event.contains("step"))
            line +=
                ": " + event["step"].get<std::string>() + " " + event["outcome"].get<std::string>();
        lines.push_back(line);
    }
    return lines;
}

class UdpFlash : public testing::Test {
protected:
    FlashRun Flash(std::vector<std::string> args) {
        args.insert(args.begin(), {"--udp", m_sim.Target()});
        return RunFlash(args);
    }
    sim::Device& Device() { return m_sim.device; }

    UdpSim m_sim;
};

TEST_F(UdpFlash, WriteErasesProgramsEveryRecordInOrderAndVerifies) {
    const FlashRun run = Flash({"write"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(lines.size(), WRITE_LOG.size() + 1) << run.out;
    EXPECT_TRUE(IsSummaryLine(lines.back(), FIRMWARE_DATA_BYTES)) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, WRITE_LOG);

    // The requests in the window's order: version, erase, the program frames, verify.
    std::vector<uint8_t> codes;
    for (const sim::LogEntry& frame : Received(Device()))
        if (codes.empty() || frame.payload[0] != codes.back())
            codes.push_back(frame.payload[0]);
    EXPECT_EQ(codes, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Device().EraseCount(), 1u);
    EXPECT_EQ(Device().RecordErrorCount(), 0u);

    // Every record exactly as the text spells it, in text order, up to eleven to a frame.
    const std::vector<sim::LogEntry> program = Received(Device(), 3);
    ASSERT_EQ(program.size(), 237u);
    std::vector<std::vector<uint8_t>> sent;
    for (size_t i = 0; i < program.size(); ++i) {
        const auto records = SplitRecords(program[i].payload);
        EXPECT_EQ(records.size(), i + 1 < program.size() ? 11u : 10u) << "frame " << i + 1;
        sent.insert(sent.end(), records.begin(), records.end());
    }
    EXPECT_EQ(sent, HexRecords(BuiltInFirmware()));
    const std::vector<uint8_t>& last = program.back().payload;
    EXPECT_EQ(std::vector<uint8_t>(last.end() - 5, last.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0xFF}));

    // The verify request carries the tool's range and CRC; its command byte is escaped.
    const ToolImage tool = BuildToolImage();
    const std::vector<sim::LogEntry> verify = Received(Device(), 4);
    ASSERT_EQ(verify.size(), 1u);
    const std::vector<uint8_t> payload{0x04,
                                       0x80,
                                       0x51,
                                       0x00,
                                       0x9D,
                                       0x4C,
                                       0xAE,
                                       0x00,
                                       0x00,
                                       static_cast<uint8_t>(tool.crc & 0xFF),
                                       static_cast<uint8_t>(tool.crc >> 8)};
    EXPECT_EQ(verify[0].payload, payload);
    ASSERT_GE(verify[0].raw.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(verify[0].raw.begin(), verify[0].raw.begin() + 3),
              (std::vector<uint8_t>{0x01, 0x10, 0x04}));

    // The device's flash now holds the tool's image over the whole verification range.
    EXPECT_EQ(tool.start, 0x9D005180u);
    EXPECT_EQ(tool.length, 44620u);
    EXPECT_TRUE(Device().ReadFlash(tool.start, tool.length) == tool.bytes);
}

TEST_F(UdpFlash, FlashCorruptedBeforeVerifyFailsVerificationWithExitOne) {
    Device().SetFaultPlan({Fault{FaultKind::corrupt_before_verify, 1000}});
    const FlashRun run = Flash({"write"});
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> expected = WRITE_LOG;
    expected.back() = "Verification failed";
    EXPECT_EQ(run.OutLines(), expected); // and no summary: the write did not succeed
    EXPECT_EQ(Received(Device(), 4).size(), 1u);
}

// Scripts tell the failures apart by their names, not the English text.
TEST_F(UdpFlash, JsonNamesTheStepAndOutcomeOfAFailure) {
    Device().SetFaultPlan({Fault{FaultKind::corrupt_before_verify, 1000}});
    std::vector<nlohmann::json> events;
    for (const std::string& line : Flash({"--json", "write"}).OutLines())
        events.push_back(nlohmann::json::parse(line));
    const std::vector<std::string> steps = LogSteps(events);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "Verification failed: verify verify_failed");
    // The version's failure is named in the silence test below, which waits its 30 tries.
}

// write --run starts the application only on a device that verified.
TEST_F(UdpFlash, WriteWithRunStartsTheApplicationOnlyAfterAVerifiedWrite) {
    const FlashRun run = Flash({"write", "--run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> expected = WRITE_LOG;
    expected.insert(expected.end(), {"Command issued to run application"});
    std::vector<std::string> lines = run.OutLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(IsSummaryLine(lines.back(), FIRMWARE_DATA_BYTES)) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, expected);
    ASSERT_TRUE(WaitUntilAppStarted(Device()));

    sim::Device& device = Device();
    device.SetFaultPlan({Fault{FaultKind::corrupt_before_verify, 1000}});
    const FlashRun failed = Flash({"--run", "write"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.OutLines().back(), "Verification failed");
    EXPECT_EQ(Received(device, 5).size(), 1u); // the first run's request only
}

TEST_F(UdpFlash, RunGoesWithWriteAlone) {
    const FlashRun run = Flash({"--run", "verify"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--run: only \"write\" and \"watch\" start the application"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Received(Device()).empty());
}

TEST_F(UdpFlash, ALostAcknowledgementIsAnsweredByResendingTheSameFrame) {
    constexpr uint32_t LOST = 5;
    Device().SetFaultPlan({Fault{FaultKind::drop_program_frame, LOST}});
    const FlashRun run = Flash({"write"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = run.OutLines();
    ASSERT_FALSE(lines.empty());
    lines.pop_back();
    EXPECT_EQ(lines, WRITE_LOG);

    const std::vector<sim::LogEntry> program = Received(Device(), 3);
    ASSERT_EQ(program.size(), 238u);
    for (size_t i = 1; i < program.size(); ++i) {
        if (i == LOST) {
            // Frame LOST (index LOST - 1) went out again, byte for byte, after its 500 ms.
            EXPECT_EQ(program[i].raw, program[i - 1].raw);
            EXPECT_GE(program[i].time - program[i - 1].time, 500ms);
            EXPECT_LT(program[i].time - program[i - 1].time, 3000ms);
        } else {
            EXPECT_NE(program[i].raw, program[i - 1].raw) << "frame " << i;
        }
    }
    EXPECT_EQ(Device().RecordErrorCount(), 0u);
}

TEST_F(UdpFlash, QuietWritePrintsNothingWhenAllGoesWell) {
    const FlashRun run = Flash({"-q", "write"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Received(Device(), 3).size(), 237u);
}

TEST_F(UdpFlash, JsonWriteIsOneObjectPerLineEndingWithTheResult) {
    const FlashRun run = Flash({"--json", "write"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> logs;
    std::vector<nlohmann::json> events;
    for (const std::string& line : run.OutLines()) {
        events.push_back(nlohmann::json::parse(line)); // throws, failing the test, if not JSON
        if (events.back()["event"] == "log")
            logs.push_back(events.back()["text"]);
    }
    EXPECT_EQ(logs, WRITE_LOG);
    EXPECT_EQ(LogSteps(events), (std::vector<std::string>{
                                    "Please reset device and invoke bootloader",
                                    "Device connected: version connected",
                                    "Bootloader Firmware Version: 1.2: version connected",
                                    "Hex file loaded successfully",
                                    "Flash Erased: erase erased",
                                    "Programming completed: program programmed",
                                    "Verification successfull: verify verified",
                                }));
    int64_t lastPosition = 0;
    int summaries = 0;
    for (const nlohmann::json& event : events) {
        if (event["event"] == "progress") {
            EXPECT_EQ(event["range"], 2606);
            EXPECT_GE(event["position"], lastPosition);
            EXPECT_LE(event["position"], 2606);
            lastPosition = event["position"];
        } else if (event["event"] == "summary") {
            ++summaries;
            EXPECT_EQ(event["bytes"], FIRMWARE_DATA_BYTES);
            EXPECT_GT(event["seconds"], 0.0);
        }
    }
    EXPECT_EQ(summaries, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "result"},
                                             {"command", "write"},
                                             {"outcome", "success"},
                                             {"exit_code", 0},
                                             {"bootloader_version", "1.2"}}));
}

TEST_F(UdpFlash, EraseAloneErasesAndStops) {
    const FlashRun run = Flash({"erase"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.OutLines(), Connected({"Flash Erased"}));
    EXPECT_EQ(Device().EraseCount(), 1u);
    EXPECT_TRUE(Received(Device(), 3).empty());
}

TEST_F(UdpFlash, ProgramAloneDoesNotVerifyAndVerifyAloneChecksWhatIsThere) {
    const FlashRun program = Flash({"program"});
    EXPECT_EQ(program.exitCode, 0) << program.err;
    std::vector<std::string> lines = program.OutLines();
    ASSERT_EQ(lines.size(), 6u) << program.out;
    EXPECT_TRUE(IsSummaryLine(lines.back(), FIRMWARE_DATA_BYTES)) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, Connected({"Hex file loaded successfully", "Programming completed"}));
    EXPECT_EQ(Received(Device(), 3).size(), 237u);
    EXPECT_TRUE(Received(Device(), 2).empty());
    EXPECT_TRUE(Received(Device(), 4).empty());

    const FlashRun verify = Flash({"verify"});
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.OutLines(),
              Connected({"Hex file loaded successfully", "Verification successfull"}));
    EXPECT_EQ(Received(Device(), 4).size(), 1u);
    EXPECT_EQ(Received(Device(), 3).size(), 237u); // nothing programmed the second time
}

// A script asks for the version and gets it: alone under -q, and as its own field in JSON.
TEST_F(UdpFlash, TheVersionForScripts) {
    const FlashRun quiet = Flash({"-q", "version"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "1.2\n");
    EXPECT_EQ(quiet.err, "");

    const FlashRun json = Flash({"--json", "version"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    std::vector<nlohmann::json> events;
    for (const std::string& line : json.OutLines())
        events.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(events.size(), 4u) << json.out;
    EXPECT_EQ(events[2], (nlohmann::json{{"event", "log"},
                                         {"text", "Bootloader Firmware Version: 1.2"},
                                         {"step", "version"},
                                         {"outcome", "connected"},
                                         {"bootloader_version", "1.2"}}));
    EXPECT_EQ(events[3], (nlohmann::json{{"event", "result"},
                                         {"command", "version"},
                                         {"outcome", "success"},
                                         {"exit_code", 0},
                                         {"bootloader_version", "1.2"}}));
    // Under --json -q the result alone carries it; other commands print nothing more under -q.
    const FlashRun both = Flash({"--json", "-q", "version"});
    ASSERT_EQ(both.OutLines().size(), 1u) << both.out;
    EXPECT_EQ(nlohmann::json::parse(both.OutLines()[0])["bootloader_version"], "1.2");
    EXPECT_EQ(Flash({"-q", "run"}).out, "");
}

TEST_F(UdpFlash, VerifyOfAnErasedDeviceFails) {
    const FlashRun run = Flash({"verify"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.OutLines(), Connected({"Hex file loaded successfully", "Verification failed"}));
}

TEST_F(UdpFlash, RunSendsTheRunRequestOnceAndLogsTheWindowsLine) {
    const FlashRun run = Flash({"run"});
    EXPECT_EQ(run.exitCode, 0);
    // The window's text begins with a line feed of its own; the command line's line does not.
    EXPECT_EQ(run.out, "Please reset device and invoke bootloader\nDevice connected\n"
                       "Bootloader Firmware Version: 1.2\nCommand issued to run application\n");
    // The device gives no answer to the run request and the tool waits for none: it ends as
    // soon as the request is sent, and the device's thread may take the request in only after
    // that (on a busy machine, or under a sanitizer). It is given a second, and then a little
    // longer, so that a second request, had the tool sent one, would be counted too.
    std::vector<sim::LogEntry> frames;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
         frames.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        frames = Received(Device(), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frames = Received(Device(), 5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].raw, (std::vector<uint8_t>{0x01, 0x05, 0xA5, 0x50, 0x04}));
    EXPECT_TRUE(Device().AppStarted());
}

TEST_F(UdpFlash, VersionBytesAbove127ShowUnsigned) {
    Device().SetVersion(200, 7);
    const FlashRun run = Flash({"version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.OutLines(),
              (std::vector<std::string>{"Please reset device and invoke bootloader",
                                        "Device connected", "Bootloader Firmware Version: 200.7"}));
}

TEST_F(UdpFlash, TraceShowsEveryFrameAsTheDeviceSawIt) {
    const FlashRun run = Flash({"-v", "version"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> tx;
    std::vector<std::string> rx;
    for (const std::string& text : run.ErrLines()) {
        ASSERT_THAT(text, ::testing::MatchesRegex("\\[ *[0-9]+\\.[0-9]{3} ms\\] (TX|RX) +[0-9]+:"
                                                  "( [0-9A-F]{2})+"));
        const std::size_t direction = text.find("] ") + 2;
        const std::size_t colon = text.find(':', direction);
        const std::string bytes = text.substr(colon + 1);
        EXPECT_EQ(std::stoul(text.substr(direction + 2, colon - direction - 2)) * 3, bytes.size())
            << text;
        (text.compare(direction, 2, "TX") == 0 ? tx : rx).push_back(bytes);
    }
    const auto hex = [](const std::vector<uint8_t>& bytes) {
        std::string text;
        char pair[4];
        for (uint8_t b : bytes) {
            std::snprintf(pair, sizeof pair, " %02X", b);
            text += pair;
        }
        return text;
    };
    std::vector<std::string> received;
    std::vector<std::string> sent;
    for (const sim::LogEntry& entry : Device().Log())
        (entry.direction == sim::LogEntry::Direction::received ? received : sent)
            .push_back(hex(entry.raw));
    EXPECT_EQ(tx, received);
    EXPECT_EQ(rx, sent);
    EXPECT_FALSE(tx.empty());
}

// An unanswered version request takes its whole 30 tries of 200 ms, so the ways of meeting
// silence run side by side: the built program against a closed port, and with --json against a
// simulator that answers nothing, and in-process against a simulator that hears every frame and
// answers none.
TEST_F(UdpFlash, SilenceEndsWithTheNoResponseLineAndExitOne) {
    ChildProcess closedPort(
        {OSTREL_FLASH_PROGRAM, "--udp", "127.0.0.1:" + std::to_string(ClosedUdpPort()), "erase"});
    UdpSim silent;
    silent.device.SetFaultPlan({Fault{FaultKind::silent}});
    ChildProcess json({OSTREL_FLASH_PROGRAM, "--udp", silent.Target(), "--json", "version"});
    Device().SetFaultPlan({Fault{FaultKind::silent}});
    const auto start = std::chrono::steady_clock::now();
    const FlashRun run = Flash({"erase"});
    // Twenty-nine gaps of more than 200 ms between the thirty tries; the failure follows the
    // last try at once and the worker is stopped without a fixed wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 29 * 200ms);
    const std::vector<std::string> expected{"Please reset device and invoke bootloader",
                                            TEXT_NO_RESPONSE};
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.OutLines(), expected);
    EXPECT_EQ(run.err, "");

    // Thirty version requests, each more than 200 ms after the one before; no erase.
    std::vector<sim::LogEntry> heard;
    for (const sim::LogEntry& entry : Device().Log())
        if (entry.direction == sim::LogEntry::Direction::received)
            heard.push_back(entry);
    ASSERT_EQ(heard.size(), 30u);
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].payload, std::vector<uint8_t>{0x01});
        if (i > 0) {
            EXPECT_GE(heard[i].time - heard[i - 1].time, 200ms);
            EXPECT_LT(heard[i].time - heard[i - 1].time, 1000ms);
        }
    }

    EXPECT_EQ(closedPort.Wait(), 1) << closedPort.Err();
    EXPECT_EQ(SplitLines(closedPort.Out()), expected);
    EXPECT_EQ(closedPort.Err(), "");

    // Scripts read which step failed, and how, from the JSON.
    EXPECT_EQ(json.Wait(), 1) << json.Err();
    std::vector<nlohmann::json> events;
    for (const std::string& line : SplitLines(json.Out()))
        events.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(LogSteps(events), (std::vector<std::string>{
                                    "Please reset device and invoke bootloader",
                                    std::string(TEXT_NO_RESPONSE) + ": version no_response",
                                }));
}

} // namespace
} // namespace ostrel::clitest
