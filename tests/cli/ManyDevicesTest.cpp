// One command on several devices at once: --all over the HID seam with simulated devices that
// each fail in their own way, several --udp targets against simulated devices on loopback, the
// names before the lines, the device in every JSON event, the summary, the exit codes, and the
// --record lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/CommandLine.h"
#include "cli/DeviceRunner.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/cli/CliHarness.h"
#include "wire/Protocol.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;

std::vector<nlohmann::json> Events(const FlashRun& run) {
    std::vector<nlohmann::json> events;
    for (const std::string& line : run.OutLines())
        events.push_back(nlohmann::json::parse(line));
    return events;
}

std::vector<nlohmann::json> RecordLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// What is wrong with each device, and how its run must end.
enum class Trouble { none, silent, verify_fails, pulled_out };
struct DeviceCase {
    const char* serialNumber;
    Trouble trouble;
    const char* outcome;
};

TEST(ManyUsbDevices, AllRunsEachDeviceAloneWhateverTheOthersDo) {
    const DeviceCase cases[] = {
        {"SN-OK1", Trouble::none, "success"},
        {"SN-SILENT", Trouble::silent, "no_response"},
        {"SN-BADCRC", Trouble::verify_fails, "verification_failed"},
        {"SN-PULLED", Trouble::pulled_out, nullptr}, // its own failure, whichever it sees first
        {"SN-OK2", Trouble::none, "success"},
    };
    constexpr size_t COUNT = std::size(cases);
    sim::Device devices[COUNT];
    std::vector<std::unique_ptr<sim::HidEndpoint>> endpoints;
    sim::SimHidBackend backend;
    for (size_t i = 0; i < COUNT; ++i) {
        // Silent from its first program frame: three tries of 500 ms, where a device silent
        // from the start would hold the run for the thirty version tries.
        if (cases[i].trouble == Trouble::silent)
            devices[i].SetFaultPlan({Fault{FaultKind::silent, 0, CMD_PROGRAM}});
        if (cases[i].trouble == Trouble::verify_fails)
            devices[i].SetFaultPlan({Fault{FaultKind::corrupt_before_verify, 100}});
        if (cases[i].trouble == Trouble::pulled_out) {
            // Slow enough (10 ms a frame, over two seconds in all) that the pull always comes
            // mid-write, however busy the machine.
            sim::TimingModel slow;
            slow.enabled = true;
            slow.eraseTime = std::chrono::microseconds{0};
            slow.programFrameTime = std::chrono::microseconds{10'000};
            devices[i].SetTiming(slow);
        }
        endpoints.push_back(std::make_unique<sim::HidEndpoint>(devices[i]));
        endpoints.back()->Describe(
            {cases[i].serialNumber, "Ostrel Labs", "Ostrel", 0x0100, "1-" + std::to_string(i + 1)});
        backend.AddDevice(*endpoints.back());
    }
    // The pulled device goes once a few of its program frames are in.
    std::atomic<bool> running{true};
    std::thread puller([&] {
        while (running && Received(devices[3], CMD_PROGRAM).size() < 20)
            std::this_thread::sleep_for(2ms);
        backend.RemoveDevice(endpoints[3]->Path());
        endpoints[3]->Unplug();
    });
    TempDir dir;
    const std::string record = (dir.Path() / "shipped.jsonl").string();
    const FlashRun run = RunFlash({"--all", "--json", "--record", record, "write"}, &backend);
    running = false;
    puller.join();
    EXPECT_EQ(run.exitCode, 1) << run.out;

    // Every event names its device; each device's log is its own.
    const std::vector<nlohmann::json> events = Events(run);
    ASSERT_FALSE(events.empty());
    std::map<std::string, std::vector<std::string>> logs;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        ASSERT_TRUE(events[i].contains("device")) << events[i];
        if (events[i]["event"] == "log")
            logs[events[i]["device"]].push_back(events[i]["text"]);
    }
    const nlohmann::json& result = events.back();
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["outcome"], "failed");
    EXPECT_EQ(result["exit_code"], 1);
    ASSERT_EQ(result["devices"].size(), COUNT) << result;
    std::map<std::string, nlohmann::json> byPath;
    for (const nlohmann::json& device : result["devices"])
        byPath[device["path"]] = device;
    const std::vector<nlohmann::json> recorded = RecordLines(record);
    ASSERT_EQ(recorded.size(), COUNT);
    for (size_t i = 0; i < COUNT; ++i) {
        SCOPED_TRACE(cases[i].serialNumber);
        const std::string path = endpoints[i]->Path();
        const nlohmann::json& device = byPath[path];
        EXPECT_EQ(device["device"], path);
        EXPECT_EQ(device["serial_number"], cases[i].serialNumber);
        EXPECT_EQ(device["location"], "1-" + std::to_string(i + 1));
        if (cases[i].outcome != nullptr) {
            EXPECT_EQ(device["outcome"], cases[i].outcome);
        } else {
            EXPECT_NE(device["outcome"], "success");
        }
        if (cases[i].trouble == Trouble::none) {
            EXPECT_EQ(logs[path], (std::vector<std::string>(WRITE_LOG.begin(), WRITE_LOG.end())));
        }
    }
    // The record: one line per device, with the firmware that `info` describes.
    const FlashRun info = RunFlash({"--json", "info"});
    const nlohmann::json firmware = nlohmann::json::parse(info.OutLines().at(0));
    for (const nlohmann::json& line : recorded) {
        SCOPED_TRACE(line.dump());
        EXPECT_EQ(line["outcome"], byPath[line["path"]]["outcome"]);
        EXPECT_EQ(line["serial_number"], byPath[line["path"]]["serial_number"]);
        EXPECT_EQ(line["command"], "write");
        EXPECT_EQ(line["firmware"]["crc"], firmware["crc"]);
        EXPECT_EQ(line["firmware"]["verify_start"], firmware["verify_start"]);
        EXPECT_EQ(line["firmware"]["verify_length"], firmware["verify_length"]);
        EXPECT_EQ(line["time"].get<std::string>().size(), 20u); // 2024-05-01T12:34:56Z
        EXPECT_EQ(line["time"].get<std::string>().back(), 'Z');
    }
}

TEST(ManyUsbDevices, AllWithNoMatchingDeviceEndsWithExitThree) {
    sim::SimHidBackend backend;
    const FlashRun none = RunFlash({"--all", "write"}, &backend);
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.ErrLines().size(), 2u) << none.err;

    sim::Device device;
    sim::HidEndpoint endpoint(device);
    endpoint.Describe({"SN-A", "", "", 0, "1-1"});
    backend.AddDevice(endpoint);
    const FlashRun chosen = RunFlash({"--all", "--serial-number", "SN-X", "version"}, &backend);
    EXPECT_EQ(chosen.exitCode, 3);
    EXPECT_EQ(chosen.ErrLines().size(), 2u) << chosen.err;
}

// write --run over several devices: each verified device is started, the one that failed its
// verification is not.
TEST(ManyUsbDevices, RunStartsEachVerifiedDeviceAndNoOther) {
    sim::Device good;
    sim::Device bad;
    bad.SetFaultPlan({Fault{FaultKind::corrupt_before_verify, 100}});
    sim::HidEndpoint goodEndpoint(good);
    sim::HidEndpoint badEndpoint(bad);
    goodEndpoint.Describe({"SN-GOOD", "", "", 0, "1-1"});
    badEndpoint.Describe({"SN-BAD", "", "", 0, "1-2"});
    sim::SimHidBackend backend;
    backend.AddDevice(goodEndpoint);
    backend.AddDevice(badEndpoint);
    const FlashRun run = RunFlash({"--all", "--run", "write"}, &backend);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    ASSERT_TRUE(WaitUntilAppStarted(good));
    EXPECT_EQ(Received(good, CMD_RUN_APPLICATION).size(), 1u);
    EXPECT_TRUE(Received(bad, CMD_RUN_APPLICATION).empty());
    EXPECT_EQ(Received(bad, CMD_VERIFY).size(), 1u);
}

TEST(ManyUdpDevices, EachLineCarriesItsDeviceAndASummaryEndsTheRun) {
    UdpSim first;
    UdpSim second;
    // The first given ends last: the table keeps the order given all the same.
    sim::TimingModel slow;
    slow.enabled = true;
    slow.eraseTime = std::chrono::milliseconds(400);
    first.device.SetTiming(slow);
    const FlashRun run = RunFlash({"--udp", first.Target(), "--udp", second.Target(), "write"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::map<std::string, std::vector<std::string>> logs;
    std::vector<std::string> rest;
    for (const std::string& line : run.OutLines()) {
        const size_t close = line.find("] ");
        if (line.rfind("[", 0) == 0 && close != std::string::npos)
            logs[line.substr(1, close - 1)].push_back(line.substr(close + 2));
        else
            rest.push_back(line);
    }
    for (const UdpSim* sim : {&first, &second}) {
        SCOPED_TRACE(sim->Target());
        const std::vector<std::string>& log = logs[sim->Target()];
        ASSERT_EQ(log.size(), WRITE_LOG.size() + 2) << run.out;
        EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + WRITE_LOG.size()), WRITE_LOG);
        EXPECT_TRUE(IsSummaryLine(log[WRITE_LOG.size()], 40272)) << log[WRITE_LOG.size()];
        EXPECT_EQ(log.back().rfind("success after ", 0), 0u) << log.back();
        EXPECT_EQ(Received(sim->device, CMD_VERIFY).size(), 1u);
    }
    // The table: a heading, a row per device in the order given, and the totals.
    ASSERT_EQ(rest.size(), 4u) << run.out;
    EXPECT_EQ(rest[0].rfind("device ", 0), 0u) << rest[0];
    for (const char* column : {"serial number", "outcome", "seconds"})
        EXPECT_NE(rest[0].find(column), std::string::npos) << column;
    const UdpSim* order[] = {&first, &second};
    for (size_t row = 1; row < 3; ++row) {
        EXPECT_EQ(rest[row].rfind(order[row - 1]->Target() + " ", 0), 0u) << run.out;
        EXPECT_NE(rest[row].find(" - "), std::string::npos) << rest[row]; // no serial number
        EXPECT_NE(rest[row].find(" success "), std::string::npos) << rest[row];
    }
    EXPECT_EQ(rest[3], "2 succeeded, 0 failed");
}

// -v over several devices: every trace line names its device, and as all of them count from
// one start and write in turn, the lines of every device read in the order of their times.
TEST(ManyUdpDevices, TraceLinesNameTheirDeviceAndKeepTheirOrder) {
    UdpSim first;
    UdpSim second;
    const FlashRun run =
        RunFlash({"-v", "--udp", first.Target(), "--udp", second.Target(), "write"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, int> lines;
    double last = -1;
    for (const std::string& line : run.ErrLines()) {
        const size_t close = line.find("] [");
        ASSERT_EQ(line.rfind("[", 0), 0u) << line;
        ASSERT_NE(close, std::string::npos) << line;
        ++lines[line.substr(1, close - 1)];
        double ms = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + close + 3, "%lf ms]", &ms), 1) << line;
        EXPECT_GE(ms, last) << line;
        last = ms;
    }
    // The version request and its answer, the erase, the program frames and the verify, each
    // way.
    EXPECT_EQ(lines.size(), 2u);
    for (const UdpSim* sim : {&first, &second})
        EXPECT_GT(lines[sim->Target()], 100) << sim->Target();
}

// The options of a command line that parses.
cli::Options OptionsOf(const std::vector<std::string>& args) {
    const Parsed parsed = Parse(args);
    EXPECT_FALSE(parsed.code) << parsed.err;
    return parsed.options;
}

// What names a device in its lines and the summary, and the identity its JSON result and
// record line carry: from its target, and once opened from the USB device it opened.
TEST(DeviceIdentity, ComesFromTheTargetAndTheDeviceOpened) {
    HidDeviceInfo opened;
    opened.path = "/dev/hidraw7";
    opened.serialNumber = "SN-7";
    opened.location = "1-4";
    const nlohmann::ordered_json openedIdentity = {
        {"link", "usb"}, {"path", "/dev/hidraw7"}, {"serial_number", "SN-7"}, {"location", "1-4"}};
    struct Case {
        const char* what;
        cli::DeviceTarget target;
        HidDeviceInfo opened;
        std::string name;
        nlohmann::ordered_json identity;
    };
    const cli::Options chosen =
        OptionsOf({"--serial-number", "SN-7", "--location", "1-4", "write"});
    const Case cases[] = {
        {"a USB device that never opened is known by what chose it",
         cli::TargetOf(chosen),
         {},
         "",
         {{"link", "usb"}, {"path", ""}, {"serial_number", "SN-7"}, {"location", "1-4"}}},
        {"a USB device is known by the device it opened", cli::TargetOf(chosen), opened,
         "/dev/hidraw7", openedIdentity},
        {"one of several found is known by its path before it opens",
         cli::UsbTargetOf(chosen, opened),
         {},
         "/dev/hidraw7",
         {{"link", "usb"},
          {"path", "/dev/hidraw7"},
          {"serial_number", "SN-7"},
          {"location", "1-4"}}},
        {"a serial port by its path",
         cli::TargetOf(OptionsOf({"--serial", "/dev/ttyS9", "version"})),
         opened,
         "/dev/ttyS9",
         {{"link", "serial"}, {"port", "/dev/ttyS9"}}},
        {"a UDP target by its host as given and its port",
         cli::TargetOf(OptionsOf({"--udp", "127.0.0.1:6001", "version"})),
         opened,
         "127.0.0.1:6001",
         {{"link", "udp"}, {"host", "127.0.0.1"}, {"port", 6001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cli::DeviceIdentity known = cli::IdentityOf(c.target, c.opened);
        EXPECT_EQ(known.name, c.name);
        EXPECT_EQ(known.identity, c.identity);
    }

    // Each of several targets is named before its run, and has its own link.
    const std::vector<cli::DeviceTarget> ports =
        cli::TargetsOf(OptionsOf({"--serial", "/dev/ttyS8", "--serial", "/dev/ttyS9", "version"}));
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "/dev/ttyS8");
    EXPECT_EQ(ports[1].name, "/dev/ttyS9");
    EXPECT_EQ(ports[1].link.serialPath, "/dev/ttyS9");
    const std::vector<cli::DeviceTarget> udp = cli::TargetsOf(
        OptionsOf({"--udp", "127.0.0.1:6001", "--udp", "127.0.0.1:6002", "version"}));
    ASSERT_EQ(udp.size(), 2u);
    EXPECT_EQ(udp[0].name, "127.0.0.1:6001");
    EXPECT_EQ(udp[1].name, "127.0.0.1:6002");
    EXPECT_EQ(udp[1].link.type, LINK_UDP);
    EXPECT_EQ(udp[1].link.udpPort, 6002);
}

TEST(ManySerialPorts, NoneOpenedEndsWithExitThree) {
    const FlashRun run = RunFlash(
        {"--json", "--serial", "/nonexistent/tty0", "--serial", "/nonexistent/tty1", "version"});
    EXPECT_EQ(run.exitCode, 3);
    const nlohmann::json result = Events(run).back();
    EXPECT_EQ(result["exit_code"], 3);
    EXPECT_EQ(result["outcome"], "no_link");
    ASSERT_EQ(result["devices"].size(), 2u);
    EXPECT_EQ(result["devices"][0]["link"], "serial");
}

TEST(Record, OneDeviceGetsItsLineAndAnUnopenableFileIsBadUsage) {
    UdpSim sim;
    TempDir dir;
    const std::string record = (dir.Path() / "line.jsonl").string();
    for (int run = 0; run < 2; ++run) {
        const FlashRun single = RunFlash({"--udp", sim.Target(), "--record", record, "version"});
        EXPECT_EQ(single.exitCode, 0) << single.err;
        // One target: today's output, no name and no table.
        EXPECT_EQ(single.OutLines().front(), "Please reset device and invoke bootloader");
        EXPECT_EQ(single.OutLines().size(), 3u) << single.out;
    }
    const std::vector<nlohmann::json> lines = RecordLines(record);
    ASSERT_EQ(lines.size(), 2u); // appended, not overwritten
    EXPECT_EQ(lines[0]["device"], sim.Target());
    EXPECT_EQ(lines[0]["link"], "udp");
    EXPECT_EQ(lines[0]["outcome"], "success");
    EXPECT_TRUE(lines[0]["firmware"].is_null()); // version sends no firmware

    const std::string bad = (dir.Path() / "missing" / "x.jsonl").string();
    const FlashRun refused = RunFlash({"--udp", sim.Target(), "--record", bad, "write"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "--record: cannot open \"" + bad +
                               "\" to append to: No such file or directory; give a file in a "
                               "directory you may write to\n");
    EXPECT_TRUE(Received(sim.device).size() == 2u); // only the two version runs above

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--all", "list"}, {"--record", record, "info"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(RunFlash(args).exitCode, 2);
    }
}

} // namespace
} // namespace ostrel::clitest
