// The seeded fault soak: `ostrel-flash write` inside this process against the simulated device
// over UDP, a pseudo-terminal or the HID seam, with the device's faults drawn at random for each
// run from its seed. Every run must end either in success with the device's flash holding every
// record, or in a failure with exit code 1 that a drawn fault explains: never a false success,
// another exit code, a hang, or a failure with nothing to explain it.
//
// The test runs a short fixed list of seeds. With OSTREL_SOAK_RUNS=N (./test --soak N) it runs
// seeds OSTREL_SOAK_FIRST (default 1) onwards, prints one line per run and a table of outcomes.
// The runs go OSTREL_SOAK_THREADS (default 4) at a time on threads of this one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimHidBackend.h"
#include "sim/UdpEndpoint.h"
#include "tests/cli/CliHarness.h"
#include "tests/support/HexText.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultKind;
using sim::FaultPlan;

constexpr uint8_t VERSION = 1, ERASE = 2, PROGRAM = 3;
constexpr uint32_t DATA_RECORDS = 330; // with the address and End Of File records: 31 frames
constexpr uint32_t DATA_BYTES = 16;
constexpr uint16_t FIRST_ADDRESS = 0x5000;
constexpr uint32_t DEVICE_BASE = 0x9D000000;

std::vector<uint8_t> RecordData(uint32_t i) {
    return hextext::Ramp(DATA_BYTES, static_cast<uint8_t>(i * 7));
}

std::string SoakFirmware() {
    std::string text = hextext::Ela(0x1D00);
    for (uint32_t i = 0; i < DATA_RECORDS; ++i)
        text += hextext::Data(static_cast<uint16_t>(FIRST_ADDRESS + i * DATA_BYTES), RecordData(i));
    return text + hextext::EOF_RECORD;
}

bool FlashHoldsTheFirmware(const sim::Device& device) {
    for (uint32_t i = 0; i < DATA_RECORDS; ++i)
        if (device.ReadFlash(DEVICE_BASE + FIRST_ADDRESS + i * DATA_BYTES, DATA_BYTES) !=
            RecordData(i))
            return false;
    return true;
}

enum class Link { udp, pty, hid };
const char* Name(Link link) {
    return link == Link::udp ? "udp" : link == Link::pty ? "pty" : "hid";
}

// What one seed draws: the link, the device's faults, and whether any of them can make an
// honest update fail. Duplicated, split and short-delayed answers, noise, bad-CRC copies and a
// change outside the verified range cannot: with only those the update must succeed.
struct Draw {
    Link link = Link::udp;
    FaultPlan plan;
    std::string faults;
    bool mayFail = false;
};

Draw DrawFaults(uint64_t seed) {
    std::mt19937_64 random(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
    auto between = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    Draw d;
    d.link = static_cast<Link>(seed % 3);
    auto add = [&](Fault fault, const std::string& text, bool mayFail) {
        d.plan.push_back(fault);
        d.faults += (d.faults.empty() ? "" : ",") + text;
        d.mayFail = d.mayFail || mayFail;
    };
    if (chance(0.5)) {
        const uint32_t p = between(1, 30);
        add({FaultKind::drop_replies, 0xFFFFFFFF, 0, 0, 0, p}, "loss" + std::to_string(p), true);
    }
    if (chance(0.2)) {
        const uint32_t p = between(1, 10);
        add({FaultKind::lose_request, 0, 0, 0, 0, p}, "lostreq" + std::to_string(p), true);
    }
    if (chance(0.2))
        add({FaultKind::noise_before_reply, between(1, 64), 0, 0, 0, between(1, 30)}, "noise",
            false);
    if (chance(0.2))
        add({FaultKind::bad_crc_before_reply, 0, 0, 0, 0, between(1, 30)}, "badcrc", false);
    if (chance(0.3))
        add({FaultKind::duplicate_reply, between(1, 5), 0, 0, 0, between(2, 10)}, "dup", false);
    // A frame split across two HID reports would carry the report's filler inside it: the
    // device never does that, so only the byte streams split.
    if (chance(0.25) && d.link != Link::hid)
        add({FaultKind::split_reply, between(1, 5), 0, 0, 0, between(5, 50)}, "split", false);
    if (chance(0.2)) {
        // Mostly short; now and then longer than a program frame's time-out.
        const uint32_t ms = chance(0.3) ? between(200, 700) : between(1, 60);
        add({FaultKind::delay_replies, ms, 0, 0, 0, between(1, 20)}, "delay" + std::to_string(ms),
            ms >= 200);
    }
    if (chance(0.1)) {
        const uint32_t k = between(3, 33);
        add({FaultKind::stop_after_frame, k}, "stop" + std::to_string(k), true);
    }
    if (chance(0.1))
        add({FaultKind::corrupt_before_verify, between(0, DATA_RECORDS * DATA_BYTES)}, "corrupt",
            true);
    if (chance(0.1))
        add({FaultKind::corrupt_outside_range, 0}, "corrupt-outside", false);
    if (d.faults.empty())
        d.faults = "none";
    return d;
}

enum class Verdict { success, clean_failure, false_success, unexplained_failure, bad_exit, hang };
const char* Name(Verdict v) {
    switch (v) {
    case Verdict::success:
        return "success";
    case Verdict::clean_failure:
        return "clean failure";
    case Verdict::false_success:
        return "FALSE SUCCESS";
    case Verdict::unexplained_failure:
        return "UNEXPLAINED FAILURE";
    case Verdict::bad_exit:
        return "WRONG EXIT CODE";
    case Verdict::hang:
        return "HANG";
    }
    return "?";
}
bool Acceptable(Verdict v) {
    return v == Verdict::success || v == Verdict::clean_failure;
}

struct RunResult {
    Draw draw;
    int exitCode = -1;
    std::string log; // what ostrel-flash wrote, for a run that is not acceptable
    Verdict verdict = Verdict::hang;
    double seconds = 0;
};

RunResult RunOne(uint64_t seed, const std::string& hexPath) {
    RunResult r;
    r.draw = DrawFaults(seed);
    sim::Device device;
    device.SetFaultSeed(seed);
    device.SetFaultPlan(r.draw.plan);
    std::vector<std::string> args{"--hex", hexPath};
    sim::SimHidBackend backend;
    std::unique_ptr<sim::HidEndpoint> hid;
    std::unique_ptr<sim::PtyEndpoint> pty;
    std::unique_ptr<sim::UdpEndpoint> udp;
    switch (r.draw.link) {
    case Link::udp:
        udp = std::make_unique<sim::UdpEndpoint>(device);
        args.insert(args.begin(), {"--udp", "127.0.0.1:" + std::to_string(udp->Port())});
        break;
    case Link::pty:
        pty = std::make_unique<sim::PtyEndpoint>(device);
        args.insert(args.begin(), {"--serial", pty->SlavePath()});
        break;
    case Link::hid:
        hid = std::make_unique<sim::HidEndpoint>(device);
        backend.AddDevice(*hid);
        break;
    }
    args.push_back("write");
    const auto start = std::chrono::steady_clock::now();
    // Bounded: the longest honest run (every request using every try) stays far below this.
    auto run = std::async(std::launch::async, [&] { return RunFlash(args, &backend); });
    if (run.wait_for(120s) != std::future_status::ready) {
        // The run cannot be abandoned safely; report the hang and stop the soak here.
        std::fprintf(stderr, "seed %llu hangs\n", static_cast<unsigned long long>(seed));
        std::abort();
    }
    const FlashRun flash = run.get();
    r.exitCode = flash.exitCode;
    r.log = flash.out + flash.err;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool good = FlashHoldsTheFirmware(device);
    if (r.exitCode == 0)
        r.verdict = good ? Verdict::success : Verdict::false_success;
    else if (r.exitCode != 1)
        r.verdict = Verdict::bad_exit;
    else
        r.verdict = r.draw.mayFail ? Verdict::clean_failure : Verdict::unexplained_failure;
    if (!Acceptable(r.verdict)) {
        // The device's side of the run, for finding out what went wrong.
        const auto start = device.StartTime();
        for (const sim::LogEntry& entry : device.Log()) {
            char line[160];
            std::snprintf(line, sizeof line, "%9.3f ms %s %zu bytes code %d %s\n",
                          std::chrono::duration<double, std::milli>(entry.time - start).count(),
                          entry.direction == sim::LogEntry::Direction::received ? "in " : "out",
                          entry.raw.size(), entry.payload.empty() ? -1 : entry.payload[0],
                          entry.note.c_str());
            r.log += line;
        }
    }
    return r;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 10) : fallback;
}

} // namespace

TEST(Soak, SeededFaultsNeverEndInAFalseOrUnexplainedOutcome) {
    TempDir dir;
    const std::string hex = dir.Write("soak.hex", SoakFirmware());
    const uint64_t runs = EnvNumber("OSTREL_SOAK_RUNS", 0);
    const bool table = runs != 0;
    const uint64_t first = EnvNumber("OSTREL_SOAK_FIRST", 1);
    // The short soak: seeds that together draw every fault on every link and stay near a minute.
    const uint64_t count = table ? runs : 24;
    // The runs mostly wait on the simulated devices' time-outs, so several go at once, each with
    // its own engine, worker and device, all in this one process.
    const uint64_t threads = std::max<uint64_t>(1, EnvNumber("OSTREL_SOAK_THREADS", 4));
    std::vector<RunResult> results(count);
    std::atomic<uint64_t> next{0};
    std::vector<std::thread> workers;
    for (uint64_t t = 0; t < std::min(threads, count); ++t)
        workers.emplace_back([&] {
            for (uint64_t i = next++; i < count; i = next++)
                results[i] = RunOne(first + i, hex);
        });
    for (std::thread& worker : workers)
        worker.join();

    std::map<std::string, std::map<std::string, int>> outcomes; // link -> verdict -> runs
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t seed = first + i;
        const RunResult& r = results[i];
        const std::string verdict = Name(r.verdict);
        ++outcomes[Name(r.draw.link)][verdict];
        if (table)
            std::printf("run seed=%llu link=%s faults=%s exit=%d verdict=%s seconds=%.2f\n",
                        static_cast<unsigned long long>(seed), Name(r.draw.link),
                        r.draw.faults.c_str(), r.exitCode, verdict.c_str(), r.seconds);
        EXPECT_TRUE(Acceptable(r.verdict))
            << "seed " << seed << " over " << Name(r.draw.link) << " with " << r.draw.faults
            << ": exit " << r.exitCode << ", " << verdict << "\n"
            << r.log;
    }
    if (table) {
        std::printf("%-6s %-22s %s\n", "link", "outcome", "runs");
        for (const auto& [link, verdicts] : outcomes)
            for (const auto& [verdict, n] : verdicts)
                std::printf("%-6s %-22s %d\n", link.c_str(), verdict.c_str(), n);
    }
}

} // namespace ostrel::clitest
