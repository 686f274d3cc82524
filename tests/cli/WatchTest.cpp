// ostrel-flash watch: which plugged-in device is written when, and the command over simulated
// USB devices that are plugged in while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/Interrupt.h"
#include "runner/PlugWatch.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/cli/CliHarness.h"
#include "wire/Protocol.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;
using runner::PlugWatch;

HidDeviceInfo Device(const std::string& path, const std::string& serial,
                     const std::string& location) {
    HidDeviceInfo device;
    device.path = path;
    device.serialNumber = serial;
    device.location = location;
    return device;
}

// One step of a watch's life: what is present (or removed, or finished) at a time, and which
// paths the watch decides to write then.
struct Step {
    enum Kind { present, removed, finished } kind;
    std::vector<HidDeviceInfo> devices; // present: all; removed, finished: the one
    std::chrono::milliseconds at;
    std::vector<std::string> written; // present only
};

TEST(PlugWatchDecisions, EachDeviceIsWrittenOncePerPlugIn) {
    const HidDeviceInfo a = Device("/dev/hidraw1", "A", "1-1");
    const HidDeviceInfo aReset = Device("/dev/hidraw4", "A", "1-1"); // back under a new path
    const HidDeviceInfo other = Device("/dev/hidraw5", "Z", "1-1");  // another board, same socket
    const HidDeviceInfo b = Device("/dev/hidraw2", "B", "1-2");
    const HidDeviceInfo bare = Device("/dev/hidraw3", "", "");
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"StillPluggedInIsNotWrittenAgain",
         {{Step::present, {a}, 0ms, {a.path}},
          {Step::present, {a}, 100ms, {}},
          {Step::finished, {a}, 1000ms, {}},
          {Step::present, {a}, 9000ms, {}}}},
        {"SeveralAtOnceAndOneArrivingDuringAnothersWrite",
         {{Step::present, {a, bare}, 0ms, {a.path, bare.path}},
          {Step::present, {a, bare, b}, 300ms, {b.path}}}},
        {"ItsOwnResetDuringTheWriteIsNotAPlugIn",
         {{Step::present, {a}, 0ms, {a.path}},
          {Step::removed, {a}, 200ms, {}},
          {Step::present, {aReset}, 900ms, {}},
          {Step::finished, {aReset}, 1500ms, {}}}},
        {"ItsRestartAfterTheWriteIsNotAPlugIn",
         {{Step::present, {a}, 0ms, {a.path}},
          {Step::finished, {a}, 1000ms, {}},
          {Step::removed, {a}, 1100ms, {}},
          {Step::present, {}, 1100ms, {}},
          {Step::present, {aReset}, 2500ms, {}},
          {Step::present, {aReset}, 9000ms, {}}}},
        {"ReplugAfterTheWriteIsWrittenAgain",
         {{Step::present, {a}, 0ms, {a.path}},
          {Step::finished, {a}, 1000ms, {}},
          {Step::present, {}, 4000ms, {}},
          {Step::present, {aReset}, 8000ms, {aReset.path}}}},
        // A removal that the next look no longer sees, the device back already.
        {"ReplugBetweenTwoLooksIsWrittenAgain",
         {{Step::present, {a}, 0ms, {a.path}},
          {Step::finished, {a}, 1000ms, {}},
          {Step::removed, {a}, 8000ms, {}},
          {Step::present, {a}, 8100ms, {a.path}}}},
        {"AnotherBoardAtTheSameSocketIsNewAtOnce",
         {{Step::present, {a}, 0ms, {a.path}},
          {Step::finished, {a}, 1000ms, {}},
          {Step::removed, {a}, 1200ms, {}},
          {Step::present, {other}, 2000ms, {other.path}}}},
        // Without a location the path is all that tells a device: a new path is a new plug-in.
        {"WithoutLocationOrSerialThePathTells",
         {{Step::present, {bare}, 0ms, {bare.path}},
          {Step::finished, {bare}, 1000ms, {}},
          {Step::present, {Device("/dev/hidraw9", "", "")}, 8000ms, {"/dev/hidraw9"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugWatch watch(HidDeviceChoice{});
        const auto start = PlugWatch::Clock::now();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            const auto now = start + step.at;
            if (step.kind == Step::removed) {
                watch.Removed(step.devices[0].path);
            } else if (step.kind == Step::finished) {
                watch.Finished(step.devices[0], now);
            } else {
                std::vector<std::string> written;
                for (const HidDeviceInfo& device : watch.Present(step.devices, now))
                    written.push_back(device.path);
                EXPECT_EQ(written, step.written);
            }
        }
    }
}

TEST(PlugWatchDecisions, OnlyChosenDevicesAreWritten) {
    PlugWatch watch(HidDeviceChoice{"", "B", ""});
    const auto written =
        watch.Present({Device("/dev/hidraw1", "A", "1-1"), Device("/dev/hidraw2", "B", "1-2")},
                      PlugWatch::Clock::now());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].path, "/dev/hidraw2");
    EXPECT_EQ(watch.Writing(), 1);
}

// Simulated USB devices at their own sockets, plugged in while the watch runs in this process.
class WatchOverSeam : public testing::Test {
protected:
    WatchOverSeam() { ClearInterrupts(); }
    ~WatchOverSeam() override { ClearInterrupts(); }

    std::future<FlashRun> Start(std::vector<std::string> args) {
        return std::async(std::launch::async, [this, args] { return RunFlash(args, &m_backend); });
    }
    // The watch has registered for notices (its start line is out by then, or just about).
    void WaitForWatch() {
        for (int i = 0; i < 500 && m_backend.Watches() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(m_backend.Watches(), 1);
    }
    static void WaitForVersionRequest(const sim::Device& device) {
        for (int i = 0; i < 500 && Received(device, 1).empty(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    static std::vector<nlohmann::json> Events(const FlashRun& run) {
        std::vector<nlohmann::json> events;
        for (const std::string& line : run.OutLines())
            events.push_back(nlohmann::json::parse(line));
        return events;
    }
    static std::vector<std::string> Written(const std::vector<nlohmann::json>& events) {
        std::vector<std::string> paths;
        for (const nlohmann::json& event : events)
            if (event.value("event", "") == "plugged_in")
                paths.push_back(event["device"]);
        return paths;
    }

    sim::Device m_deviceA, m_deviceB;
    sim::HidEndpoint m_a{m_deviceA}, m_b{m_deviceB};
    sim::SimHidBackend m_backend;
};

TEST_F(WatchOverSeam, WritesEachArrivalOnceAndEndsAfterTheCount) {
    m_a.Describe({"SN-A", "Ostrel Labs", "Ostrel", 0x0100, "1-1"});
    m_b.Describe({"SN-B", "Ostrel Labs", "Ostrel", 0x0100, "1-2"});
    TempDir dir;
    const std::string record = (dir.Path() / "station.jsonl").string();
    auto run = Start({"--json", "--count", "2", "--record", record, "watch"});
    WaitForWatch();
    m_backend.AddDevice(m_a);
    WaitForVersionRequest(m_deviceA);
    // The second arrives while the first is being written.
    m_backend.AddDevice(m_b);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    const FlashRun result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<nlohmann::json> events = Events(result);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "waiting");
    EXPECT_EQ(Written(events), (std::vector<std::string>{m_a.Path(), m_b.Path()}));
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["outcome"], "success");
    ASSERT_EQ(events.back()["devices"].size(), 2u);
    // Each device was written exactly once: one erase each.
    EXPECT_EQ(Received(m_deviceA, CMD_ERASE).size(), 1u);
    EXPECT_EQ(Received(m_deviceB, CMD_ERASE).size(), 1u);
    EXPECT_EQ(m_backend.Watches(), 0);
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    // The station's record: one line per device written, with who it was and what it got.
    std::ifstream lines(record);
    std::vector<std::string> serials;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        EXPECT_EQ(entry["command"], "write");
        EXPECT_EQ(entry["outcome"], "success");
        EXPECT_TRUE(entry["firmware"].contains("crc")) << line;
        serials.push_back(entry["serial_number"]);
    }
    // In the order the writes ended, which two writes at once do not fix.
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"SN-A", "SN-B"}));
}

TEST_F(WatchOverSeam, AReplugIsWrittenAgainButNotWhileItStaysPluggedIn) {
    m_a.Describe({"SN-A", "Ostrel Labs", "Ostrel", 0x0100, "1-1"});
    auto run = Start({"--json", "--count", "2", "watch"});
    WaitForWatch();
    m_backend.AddDevice(m_a);
    for (int i = 0; i < 1000 && Received(m_deviceA, CMD_VERIFY).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // Plugged in still: however often the watch looks, not written again.
    EXPECT_EQ(run.wait_for(PlugWatch::RESTART_WINDOW + 500ms), std::future_status::timeout);
    EXPECT_EQ(Received(m_deviceA, CMD_ERASE).size(), 1u);
    // Pulled out and plugged back at the same socket, under a new path.
    m_backend.Unplug(m_a);
    sim::HidEndpoint again{m_deviceA};
    again.Describe(m_a.Described());
    m_backend.AddDevice(again);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    const FlashRun result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(Written(Events(result)), (std::vector<std::string>{m_a.Path(), again.Path()}));
    EXPECT_EQ(Received(m_deviceA, CMD_ERASE).size(), 2u);
}

// The first Ctrl-C lets the device being written finish and says so; a watch ends by its
// devices' outcomes: well when the device finished, as failed when the second stopped it.
TEST_F(WatchOverSeam, CtrlCLetsTheWriteFinishThenASecondStopsIt) {
    struct Case {
        int interrupts;
        const char* deviceOutcome;
        const char* watchOutcome;
        int exitCode;
    };
    for (const Case c : {Case{1, "success", "success", 0}, Case{2, "interrupted", "failed", 1}}) {
        SCOPED_TRACE(c.interrupts);
        ClearInterrupts();
        sim::Device device;
        // A slow erase: the interrupts come while the device is being written.
        sim::TimingModel slow;
        slow.enabled = true;
        slow.eraseTime = 1500ms;
        device.SetTiming(slow);
        sim::HidEndpoint endpoint{device};
        auto run = Start({"--json", "watch"});
        WaitForWatch();
        m_backend.AddDevice(endpoint);
        WaitForVersionRequest(device);
        for (int i = 0; i < c.interrupts; ++i) {
            RaiseInterrupt();
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
        const FlashRun result = run.get();
        m_backend.Unplug(endpoint);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        const std::vector<nlohmann::json> events = Events(result);
        bool told = false;
        for (const nlohmann::json& event : events)
            told = told || event.value("text", "") ==
                               "interrupted: letting the 1 device being written finish; press "
                               "Ctrl-C again to stop it";
        EXPECT_TRUE(told) << result.out;
        ASSERT_EQ(events.back()["devices"].size(), 1u) << result.out;
        EXPECT_EQ(events.back()["devices"][0]["outcome"], c.deviceOutcome);
        EXPECT_EQ(events.back()["outcome"], c.watchOutcome);
        EXPECT_EQ(events.back()["exit_code"], c.exitCode);
        EXPECT_EQ(events.back()["written"], c.exitCode == 0 ? 1 : 0);
        EXPECT_EQ(events.back()["failed"], c.exitCode == 0 ? 0 : 1);
    }
}

// Ctrl-C is how a watch ends: with no device, nothing failed.
TEST_F(WatchOverSeam, CtrlCBeforeAnyDeviceSaysSoAndEndsWell) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        ClearInterrupts();
        auto run = Start(json ? std::vector<std::string>{"--json", "watch"}
                              : std::vector<std::string>{"watch"});
        WaitForWatch();
        RaiseInterrupt();
        ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
        const FlashRun result = run.get();
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        ASSERT_FALSE(result.OutLines().empty());
        if (!json) {
            EXPECT_EQ(result.OutLines().back(), "No device was plugged in; nothing was written");
            continue;
        }
        const nlohmann::json end = nlohmann::json::parse(result.OutLines().back());
        EXPECT_EQ(end["outcome"], "success");
        EXPECT_EQ(end["exit_code"], 0);
        EXPECT_EQ(end["written"], 0);
        EXPECT_EQ(end["devices"].size(), 0u);
    }
}

// The summary: a row per device in the order they came, each with its serial number, then the
// totals; one failed device makes the watch's status 1.
TEST_F(WatchOverSeam, TheSummaryListsTheDevicesAsTheyCameWithTotals) {
    m_a.Describe({"SN-A", "Ostrel Labs", "Ostrel", 0x0100, "1-1"});
    m_b.Describe({"SN-B", "Ostrel Labs", "Ostrel", 0x0100, "1-2"});
    // The first to come is slow and written well; the second fails its verification first.
    sim::TimingModel slow;
    slow.enabled = true;
    slow.eraseTime = 1000ms;
    m_deviceA.SetTiming(slow);
    m_deviceB.SetFaultPlan({sim::Fault{sim::FaultKind::corrupt_before_verify, 100}});
    auto run = Start({"--count", "1", "watch"});
    WaitForWatch();
    m_backend.AddDevice(m_a);
    WaitForVersionRequest(m_deviceA);
    m_backend.AddDevice(m_b);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    const FlashRun result = run.get();
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    const std::vector<std::string> lines = result.OutLines();
    const auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("device ", 0) == 0;
    });
    ASSERT_EQ(lines.end() - heading, 4) << result.out;
    EXPECT_NE(heading->find("serial number"), std::string::npos) << *heading;
    EXPECT_EQ(heading[1].rfind(m_a.Path() + " ", 0), 0u) << result.out;
    EXPECT_NE(heading[1].find("\"SN-A\""), std::string::npos) << heading[1];
    EXPECT_NE(heading[1].find(" success "), std::string::npos) << heading[1];
    EXPECT_EQ(heading[2].rfind(m_b.Path() + " ", 0), 0u) << result.out;
    EXPECT_NE(heading[2].find("\"SN-B\""), std::string::npos) << heading[2];
    EXPECT_NE(heading[2].find(" verification_failed "), std::string::npos) << heading[2];
    EXPECT_EQ(heading[3], "1 written, 1 failed");
}

} // namespace
} // namespace ostrel::clitest
