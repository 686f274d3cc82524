// --usb and list: through the HID seam with and without the simulated device, and through the
// system's HID library on this machine, which has no HID device. The whole write over the seam
// is a row of tests/dialog/WholeUpdateTest.cpp.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/DeviceCommand.h"
#include "cli/Reporter.h"
#include "links/HidDeviceList.h"
#include "platform/SystemNames.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/cli/CliHarness.h"
#include "tests/support/WindowTexts.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;

using test::NotFoundText;

const std::string DEFAULT_NOT_FOUND = NotFoundText(OSTREL_USB_VID, OSTREL_USB_PID);
// The line after it, which says what to check; list leaves out the advice to run itself.
const std::string CHECK = "check the USB cable, that the device is powered and in its "
                          "bootloader, and that --vid and --pid give its IDs if they are not the "
                          "build's";
std::string NotFoundLines(const std::string& notFound, const std::string& command) {
    return notFound + "\n" + CHECK +
           (command == "list" ? ""
                              : "; \"ostrel-flash list\" shows the devices present with the IDs") +
           "\n";
}

TEST(UsbWithoutDevice, ThroughTheSeamEveryCommandButInfoEndsWithExitThree) {
    sim::SimHidBackend backend;
    for (const char* command : {"version", "erase", "write", "run", "list"}) {
        SCOPED_TRACE(command);
        const FlashRun run = RunFlash({command}, &backend);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, NotFoundLines(DEFAULT_NOT_FOUND, command));
    }
    const FlashRun other = RunFlash({"--vid", "0x0abc", "--pid", "12", "version"}, &backend);
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_EQ(other.err, NotFoundLines(NotFoundText(0xABC, 0x12), "version"));

    const FlashRun json = RunFlash({"--json", "version"}, &backend);
    EXPECT_EQ(json.exitCode, 3);
    const std::vector<std::string> events = json.OutLines();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(events[0]),
              (nlohmann::json{{"event", "error"}, {"text", DEFAULT_NOT_FOUND}}));
    EXPECT_EQ(nlohmann::json::parse(events[1])["event"], "error");
    EXPECT_EQ(nlohmann::json::parse(events[2])["outcome"], "no_device");
}

TEST(UsbWithoutDevice, ThroughTheSystemsHidLibraryOnThisMachine) {
    if (!ListHidDevices(SystemHidBackend(), OSTREL_USB_VID, OSTREL_USB_PID).empty())
        GTEST_SKIP() << "a device with the build's IDs is present";
    for (const char* command : {"version", "list"}) {
        SCOPED_TRACE(command);
        const FlashRun run = RunFlash({"--usb", command});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, NotFoundLines(DEFAULT_NOT_FOUND, command));
    }
}

class UsbSim : public testing::Test {
protected:
    UsbSim() { m_backend.AddDevice(m_endpoint); }

    sim::Device m_device;
    sim::HidEndpoint m_endpoint{m_device};
    sim::SimHidBackend m_backend;
};

TEST_F(UsbSim, VersionConnectsToTheSimulatedDevice) {
    const FlashRun run = RunFlash({"--usb", "version"}, &m_backend);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.OutLines(),
              (std::vector<std::string>{"Please reset device and invoke bootloader",
                                        "Device connected", "Bootloader Firmware Version: 1.2"}));
    EXPECT_EQ(m_backend.OpenHandles(), 0); // the link was closed on the way out
}

TEST_F(UsbSim, ListShowsEachDeviceWithWhatItTellsOfItselfAndItsAccess) {
    m_endpoint.Describe({"A1B2C3", "Ostrel Labs", "Ostrel \"Boot\" Loader", 0x0102, "1-2.3"});
    sim::HidEndpoint locked(m_device);
    sim::HidEndpoint otherIds(m_device, "", 0x1234, 0x5678);
    m_backend.AddDevice(locked);
    m_backend.AddDevice(otherIds);
    m_backend.RefuseOpen(locked.Path(), EACCES);
    char ids[32];
    std::snprintf(ids, sizeof ids, "VID=0x%04X PID=0x%04X", OSTREL_USB_VID, OSTREL_USB_PID);

    const FlashRun run = RunFlash({"list"}, &m_backend);
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = run.OutLines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], m_endpoint.Path() + "  " + ids +
                            "  serial=\"A1B2C3\"  location=1-2.3  manufacturer=\"Ostrel Labs\"  "
                            "product=\"Ostrel \"Boot\" Loader\"  release=0x0102  accessible");
    // A device that tells nothing of itself.
    const std::string silent = locked.Path() + "  " + ids +
                               "  serial=\"\"  location=-  manufacturer=\"\"  product=\"\"  "
                               "release=0x0000  not accessible: Permission denied";
    EXPECT_EQ(lines[1].rfind(silent, 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("udev rule"), std::string::npos);

    const FlashRun json = RunFlash({"--json", "list"}, &m_backend);
    const std::vector<std::string> events = json.OutLines();
    ASSERT_EQ(events.size(), 3u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(events[0]),
              (nlohmann::json{{"event", "device"},
                              {"text", lines[0]},
                              {"path", m_endpoint.Path()},
                              {"vendor_id", OSTREL_USB_VID},
                              {"product_id", OSTREL_USB_PID},
                              {"serial_number", "A1B2C3"},
                              {"manufacturer", "Ostrel Labs"},
                              {"product", "Ostrel \"Boot\" Loader"},
                              {"release_number", 0x0102},
                              {"location", "1-2.3"},
                              {"accessible", true},
                              {"error", ""}}));
    const nlohmann::json refused = nlohmann::json::parse(events[1]);
    EXPECT_EQ(refused["serial_number"], "");
    EXPECT_EQ(refused["location"], "");
    EXPECT_EQ(refused["accessible"], false);
    EXPECT_EQ(refused["error"], "Permission denied");

    const FlashRun other =
        RunFlash({"--json", "--vid", "1234", "--pid", "5678", "list"}, &m_backend);
    const nlohmann::json device = nlohmann::json::parse(other.OutLines().at(0));
    EXPECT_EQ(device["path"], otherIds.Path());
    EXPECT_EQ(device["accessible"], true);
    EXPECT_EQ(device["vendor_id"], 0x1234);
}

TEST_F(UsbSim, APresentDeviceThatCannotBeOpenedIsItsOwnOutcome) {
    m_backend.RefuseOpen(m_endpoint.Path(), EACCES);
    const FlashRun run = RunFlash({"--json", "version"}, &m_backend);
    EXPECT_EQ(run.exitCode, 3);
    const std::vector<std::string> events = run.OutLines();
    ASSERT_EQ(events.size(), 2u) << run.out;
    const nlohmann::json error = nlohmann::json::parse(events[0]);
    EXPECT_EQ(error["event"], "error");
    const std::string text = error["text"];
    EXPECT_NE(text.find(m_endpoint.Path()), std::string::npos) << text;
    EXPECT_NE(text.find("udev rule 60-ostrel.rules"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(events[1])["outcome"], "not_accessible");
}

// A session run on its own thread, with its output in a memory file that the test can watch
// while it runs, and its queue open to the removal notices the device monitor would post.
class WatchedSession {
public:
    WatchedSession(const char* command, HidBackend& backend, cli::Options options = {})
        : m_options(OptionsWith(backend, std::move(options))),
          m_reporter(cli::Reporter::Settings{m_out, m_out, false, false, false}),
          m_session(*cli::FindCommand(command), m_options, m_reporter) {
        m_result = std::async(std::launch::async, [this] { return m_session.Run(); });
    }
    ~WatchedSession() {
        if (m_result.valid())
            m_result.wait();
        ::close(m_out);
    }

    bool WaitForText(const std::string& text, std::chrono::milliseconds timeout) const {
        const auto limit = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < limit) {
            if (Output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string Output() const {
        // The seek yields the size and leaves the offset, which the writer shares, at the end,
        // where its next write belongs. Reading with pread leaves it there; a rewind and plain
        // read could make the session overwrite its own output.
        std::string text(static_cast<size_t>(::lseek(m_out, 0, SEEK_END)), '\0');
        [[maybe_unused]] ssize_t got = ::pread(m_out, text.data(), text.size(), 0);
        return text;
    }
    // Called from the test's thread while the session runs on its own. The path is passed by
    // length, without its terminating zero.
    void PostRemoval(const std::string& path) {
        PostedMessage message;
        message.message = WM_DEVICECHANGE;
        message.wParam = DBT_DEVICEREMOVECOMPLETE;
        message.lParam = DBT_DEVTYP_DEVICEINTERFACE;
        message.SetData(reinterpret_cast<const uint8_t*>(path.c_str()), path.size());
        m_session.Target().Post(message);
    }
    // Blocks until the session ends. It can be called once only, since get() empties the future.
    cli::Outcome Result() { return m_result.get(); }

private:
    static cli::Options OptionsWith(HidBackend& backend, cli::Options options) {
        options.hidBackend = &backend;
        return options;
    }

    int m_out = ::memfd_create("session", MFD_CLOEXEC);
    cli::Options m_options;
    cli::Reporter m_reporter;
    cli::DeviceCommand m_session;
    std::future<cli::Outcome> m_result;
};

// The device in use is reset while the tool waits for its bootloader: it leaves the backend,
// comes back as `reborn`, and the system reports the removal.
void ResetWhileWaiting(WatchedSession& session, sim::SimHidBackend& backend,
                       sim::HidEndpoint& device, sim::HidEndpoint& reborn) {
    ASSERT_TRUE(session.WaitForText("invoke bootloader\n", 2s));
    std::this_thread::sleep_for(300ms);
    backend.RemoveDevice(device.Path());
    device.Unplug();
    backend.AddDevice(reborn);
    session.PostRemoval(device.Path());
}

TEST_F(UsbSim, ADeviceResetWhileTheToolWaitsForItsBootloaderIsOpenedAgain) {
    // The application answers nothing; after the reset the bootloader comes up as another
    // HID node with the same IDs.
    m_device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    sim::Device bootloader;
    sim::HidEndpoint reborn(bootloader);
    WatchedSession session("version", m_backend);
    ASSERT_NO_FATAL_FAILURE(ResetWhileWaiting(session, m_backend, m_endpoint, reborn));

    EXPECT_EQ(session.Result(), cli::Outcome::success);
    EXPECT_EQ(session.Output(), "Please reset device and invoke bootloader\n"
                                "Please reset device and invoke bootloader\n"
                                "Device connected\nBootloader Firmware Version: 1.2\n");
    EXPECT_FALSE(Received(m_device, 1).empty());
    EXPECT_EQ(Received(bootloader, 1).size(), 1u);
}

// Two devices at two sockets; the one in use is reset and comes back as its bootloader under a
// new path, enumerated after the other. It is found again by what chose it (its serial number,
// or without a choice the location it was found at), never as the first device present.
struct ResetCase {
    const char* name;
    std::string serialNumber; // --serial-number; empty: none
    std::string rebornSerial; // the bootloader's serial number
};

class UsbReset : public UsbSim, public testing::WithParamInterface<ResetCase> {};

TEST_P(UsbReset, TheChosenDeviceIsFoundAgainUnderItsNewPath) {
    const ResetCase c = GetParam();
    sim::Device otherDevice;
    sim::HidEndpoint other(otherDevice);
    other.Describe({"OTHER", "", "", 0, "1-1"});
    m_endpoint.Describe({"A1B2C3", "", "", 0, "1-2.3"});
    // Taken without a choice (--first), the device in use must be the first present.
    sim::SimHidBackend backend;
    backend.AddDevice(m_endpoint);
    backend.AddDevice(other);
    m_device.SetFaultPlan({sim::Fault{sim::FaultKind::silent}});
    sim::Device bootloader;
    sim::HidEndpoint reborn(bootloader);
    reborn.Describe({c.rebornSerial, "", "", 0, "1-2.3"});

    cli::Options options;
    options.serialNumber = c.serialNumber;
    options.first = true;
    WatchedSession session("version", backend, options);
    ASSERT_NO_FATAL_FAILURE(ResetWhileWaiting(session, backend, m_endpoint, reborn));

    EXPECT_EQ(session.Result(), cli::Outcome::success) << session.Output();
    EXPECT_EQ(Received(bootloader, 1).size(), 1u);
    EXPECT_TRUE(Received(otherDevice).empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, UsbReset,
                         testing::Values(ResetCase{"BySerialNumber", "A1B2C3", "A1B2C3"},
                                         // The bootloader reports a serial number of its own.
                                         ResetCase{"AtItsLocation", "", "BOOT-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbSim, RemovalOfAnotherDeviceChangesNothing) {
    WatchedSession session("version", m_backend);
    session.PostRemoval("/dev/hidraw99");
    EXPECT_EQ(session.Result(), cli::Outcome::success);
    EXPECT_EQ(session.Output(), "Please reset device and invoke bootloader\n"
                                "Device connected\nBootloader Firmware Version: 1.2\n");
}

TEST_F(UsbSim, RemovalOfTheConnectedDeviceEndsTheRunWithExitThree) {
    // The erase answer is held back long enough for the device to go first.
    m_device.SetFaultPlan({sim::Fault{sim::FaultKind::delay_replies, 3000, 2}});
    WatchedSession session("erase", m_backend);
    ASSERT_TRUE(session.WaitForText("Bootloader Firmware Version: 1.2\n", 5s));
    session.PostRemoval(m_endpoint.Path());
    EXPECT_EQ(session.Result(), cli::Outcome::device_removed);
    EXPECT_EQ(cli::ExitCodeOf(cli::Outcome::device_removed), 3);
    EXPECT_EQ(session.Output(), "Please reset device and invoke bootloader\nDevice connected\n"
                                "Bootloader Firmware Version: 1.2\nDevice disconnected\n"
                                "failed: the erase had been sent, so the device may hold no "
                                "application; run \"write\" to erase, program and verify it, "
                                "with the same link options\n");
}

// The device is pulled out while its verify is outstanding: the run ends as removed, with no
// verdict of its own making, and nothing the device had sent before is taken afterwards.
TEST_F(UsbSim, RemovalDuringTheVerifyEndsTheRunAsRemoved) {
    m_device.SetFaultPlan({sim::Fault{sim::FaultKind::delay_replies, 600, CMD_VERIFY}});
    WatchedSession session("write", m_backend);
    ASSERT_TRUE(session.WaitForText("Programming completed\n", 20s)) << session.Output();
    m_backend.RemoveDevice(m_endpoint.Path());
    m_endpoint.Unplug();
    session.PostRemoval(m_endpoint.Path());
    EXPECT_EQ(session.Result(), cli::Outcome::device_removed) << session.Output();
    const std::string output = session.Output();
    EXPECT_EQ(output.find("Verification"), std::string::npos) << output;
    EXPECT_NE(output.find("Programming completed\nDevice disconnected\n"), std::string::npos)
        << output;
}

} // namespace
} // namespace ostrel::clitest
