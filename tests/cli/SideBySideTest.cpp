// Eight updates at once in one process, each with its own engine, worker, link and simulated
// device: USB HID through the seam, pseudo-terminals and UDP mixed, each device with faults of
// its own. Each must end with its own outcome and its own flash, whatever the others do.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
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

// Runs eight firmware updates concurrently and checks each result against its row in a case table.
// A row gives the link, the faults and the expected ending, and its index seeds both the firmware
// written to disk and the bytes later expected in that device's flash. The test builds all devices
// and argument lists first, then starts all runs, then collects them in order, reading a device's
// flash after its run has ended.
constexpr uint32_t DATA_RECORDS = 200;
constexpr uint32_t DATA_BYTES = 16;
constexpr uint16_t FIRST_ADDRESS = 0x4000;
constexpr uint32_t DEVICE_BASE = 0x9D000000;
constexpr uint8_t PROGRAM = 3;

// Each device gets records of its own, so that a frame that reached the wrong device shows.
std::vector<uint8_t> RecordData(int device, uint32_t i) {
    // The start value wraps at 256: device 7, record 199 gives 217 + 1393 = 1610, which becomes
    // 74. For one record index the eight devices' starts differ, as 7 * 31 = 217 is still below
    // 256.
    return hextext::Ramp(DATA_BYTES, static_cast<uint8_t>(device * 31 + i * 7));
}

// The extended address 0x1D00 puts record 0 at 0x1D004000. The last of the 200 records is at
// offset 0x4000 + 199 * 16 = 0x4C70, so the 16-bit record address does not wrap and one address
// record is enough.
std::string Firmware(int device) {
    std::string text = hextext::Ela(0x1D00);
    for (uint32_t i = 0; i < DATA_RECORDS; ++i)
        text += hextext::Data(static_cast<uint16_t>(FIRST_ADDRESS + i * DATA_BYTES),
                              RecordData(device, i));
    return text + hextext::EOF_RECORD;
}

// The index must be the one given to Firmware, since the expected bytes are computed again from
// it. Flash is read through the 0x9D000000 base, so the record at 0x1D004000 in the file is looked
// for at 0x9D004000.
bool FlashHolds(const sim::Device& device, int index) {
    for (uint32_t i = 0; i < DATA_RECORDS; ++i)
        if (device.ReadFlash(DEVICE_BASE + FIRST_ADDRESS + i * DATA_BYTES, DATA_BYTES) !=
            RecordData(index, i))
            return false;
    return true;
}

enum class Link { udp, pty, hid };

// A row with exit code 0 leaves lastLine null, because a success ends in a summary line that is
// checked separately. A row with another exit code must set it, as it is then compared as a
// string.
struct Case {
    const char* name;
    Link link;
    sim::FaultPlan faults;
    int exitCode;
    const char* lastLine; // the last line on standard output
    bool flashHolds;      // the device ends up holding this firmware
};

// Compared with a whole line of output, so the spelling has to match exactly.
const std::string VERIFIED = "Verification successfull";

std::vector<Case> Cases() {
    return {
        {"udp clean", Link::udp, {}, 0, nullptr, true},
        {"udp verify fails",
         Link::udp,
         {{FaultKind::corrupt_before_verify, 40}},
         1,
         "Verification failed",
         false},
        {"udp goes silent",
         Link::udp,
         {{FaultKind::stop_after_frame, 8}},
         1,
         "No Response from the device. Operation failed",
         false},
        {"pty clean", Link::pty, {}, 0, nullptr, true},
        {"pty loses replies", Link::pty, {{FaultKind::drop_program_frame, 5}}, 0, nullptr, true},
        {"hid clean", Link::hid, {}, 0, nullptr, true},
        {"hid duplicates", Link::hid, {{FaultKind::duplicate_reply, 2, PROGRAM}}, 0, nullptr, true},
        {"hid goes silent",
         Link::hid,
         {{FaultKind::stop_after_frame, 12}},
         1,
         "No Response from the device. Operation failed",
         false},
    };
}

// One device on its own link, and the arguments that reach it.
struct Target {
    // Declared first so that it is destroyed last, after the endpoints built on it. The backend
    // follows hid for the same reason: it goes before the endpoint added to it.
    sim::Device device;
    std::unique_ptr<sim::UdpEndpoint> udp;
    std::unique_ptr<sim::PtyEndpoint> pty;
    std::unique_ptr<sim::HidEndpoint> hid;
    sim::SimHidBackend backend;
    std::vector<std::string> args;
};

TEST(SideBySide, EightEnginesInOneProcessEachEndWithTheirOwnOutcomeAndFlash) {
    TempDir dir;
    const std::vector<Case> cases = Cases();
    // Held by pointer so that a device keeps its address while the vector grows; the endpoints are
    // built on references to it.
    std::vector<std::unique_ptr<Target>> targets;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto t = std::make_unique<Target>();
        t->device.SetFaultPlan(cases[i].faults);
        const std::string hex =
            dir.Write("device" + std::to_string(i) + ".hex", Firmware(static_cast<int>(i)));
        switch (cases[i].link) {
        case Link::udp:
            t->udp = std::make_unique<sim::UdpEndpoint>(t->device);
            t->args = {"--udp", "127.0.0.1:" + std::to_string(t->udp->Port())};
            break;
        case Link::pty:
            t->pty = std::make_unique<sim::PtyEndpoint>(t->device);
            t->args = {"--serial", t->pty->SlavePath()};
            break;
        case Link::hid:
            t->hid = std::make_unique<sim::HidEndpoint>(t->device);
            t->backend.AddDevice(*t->hid);
            break;
        }
        // A HID case has no link arguments: it is reached through the backend passed to RunFlash.
        t->args.insert(t->args.end(), {"--hex", hex, "write"});
        targets.push_back(std::move(t));
    }

    // Declared after targets, so a failed ASSERT that leaves the test early still waits in the
    // futures' destructors before the devices in use are destroyed.
    std::vector<std::future<FlashRun>> runs;
    for (auto& t : targets)
        runs.push_back(std::async(std::launch::async, [&t = *t] {
            return RunFlash(t.args, t.hid ? &t.backend : nullptr);
        }));
    // Waiting starts only once all eight are launched; waiting in the launch loop would run them
    // one after another.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runs[i].wait_for(120s), std::future_status::ready);
        const FlashRun run = runs[i].get();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        std::vector<std::string> lines = run.OutLines();
        ASSERT_FALSE(lines.empty());
        if (c.exitCode == 0) {
            // The summary must count 200 * 16 = 3200 bytes. It is then removed so that the line
            // before it can be checked.
            EXPECT_TRUE(IsSummaryLine(lines.back(), DATA_RECORDS * DATA_BYTES)) << lines.back();
            lines.pop_back();
            EXPECT_EQ(lines.back(), VERIFIED);
        } else {
            EXPECT_EQ(lines.back(), c.lastLine);
        }
        EXPECT_EQ(FlashHolds(targets[i]->device, static_cast<int>(i)), c.flashHolds);
        // Holds for the failing cases too: their faults must not show up as record errors in the
        // device.
        EXPECT_EQ(targets[i]->device.RecordErrorCount(), 0u);
    }
}

} // namespace
} // namespace ostrel::clitest
