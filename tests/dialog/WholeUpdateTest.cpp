// The whole update's success path, once for each front end over each link: the dialog logic
// over the recording window, and ostrel-flash run in this process, each over the USB HID seam,
// serial over a pseudo-terminal and UDP on 127.0.0.1, against the simulated bootloader. Each
// run ends with the log's lines of a good update and the firmware in the device's flash.
#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dialog/QuorlinDlgLogic.h"
#include "dialog/Resource.h"
#include "firmware/FirmwareImage.h"
#include "sim/HidEndpoint.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimHidBackend.h"
#include "sim/UdpEndpoint.h"
#include "tests/cli/CliHarness.h"
#include "tests/dialog/FakeDialogWindow.h"
#include "tests/support/MessageBoxRecorder.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class FrontEnd { dialog, flash };
enum class Link { usb, serial, udp };

struct UpdateCase {
    FrontEnd frontEnd;
    Link link;
};

std::ostream& operator<<(std::ostream& out, const UpdateCase& c) {
    static const char* const links[] = {"USB HID", "serial", "UDP"};
    return out << (c.frontEnd == FrontEnd::dialog ? "dialog" : "ostrel-flash") << " over "
               << links[static_cast<int>(c.link)];
}

// What a good update logs in the window: the command line's lines but the first, since the
// first answer after Connect empties the log and the invitation to reset the device goes.
std::vector<std::string> DialogLog() {
    return {clitest::WRITE_LOG.begin() + 1, clitest::WRITE_LOG.end()};
}

constexpr uint32_t FIRMWARE_DATA_BYTES = 40272;
constexpr std::size_t PROGRAM_FRAMES = 237;
// The serial runs go at 57600 baud, entry 3 of the rate list, through the window's COM3.
constexpr const char* SERIAL_BAUD = "57600";
constexpr int SERIAL_BAUD_INDEX = 3;
constexpr int SERIAL_PORT_INDEX = 2;

// The simulated bootloader, reached over the case's link. The HID device is behind the seam
// for every link: over serial and UDP it must be left alone.
class WholeUpdateTest : public ::testing::TestWithParam<UpdateCase> {
protected:
    void SetUp() override {
        backend.AddDevice(hid);
        if (GetParam().link == Link::serial)
            pty = std::make_unique<sim::PtyEndpoint>(device);
        if (GetParam().link == Link::udp)
            udp = std::make_unique<sim::UdpEndpoint>(device, "127.0.0.1", 0);
    }

    // Connect, Load Hex File and Write Hex File by clicks, each on an enabled button, then the
    // wait for the sequence's end and for the progress timer to fill the bar. Returns the log's
    // lines.
    std::vector<std::string> RunDialog() {
        FakeDialogWindow window;
        MessageBoxRecorder boxes;
        CQuorlinDlgLogic dlg(window, EngineServices::WithHidBackend(&backend));
        dlg.UpdateData(false);
        dlg.InitControls();
        const auto click = [&](int id) {
            EXPECT_TRUE(window.IsEnabled(id)) << "control " << id;
            if (window.IsEnabled(id))
                dlg.SendCommand(id);
        };
        switch (GetParam().link) {
        case Link::usb:
            break;
        case Link::serial: {
            // The Enable boxes are hidden and disabled: the link is chosen by their commands.
            dlg.SendCommand(IDC_ENABLE_SERIAL);
            // The window's COM3 is the pseudo-terminal here.
            char(&name)[CSerialLink::PORT_NAME_SIZE] =
                dlg.m_engine.m_serial.m_portNames[SERIAL_PORT_INDEX];
            EXPECT_LT(pty->SlavePath().size(), sizeof name);
            std::strncpy(name, pty->SlavePath().c_str(), sizeof name - 1);
            window.SetComboSelection(IDC_COM_PORT, SERIAL_PORT_INDEX);
            window.SetComboSelection(IDC_BAUD_RATE, SERIAL_BAUD_INDEX);
            EXPECT_EQ(window.GetItemText(IDC_BAUD_RATE), SERIAL_BAUD);
            break;
        }
        case Link::udp:
            dlg.SendCommand(IDC_ENABLE_ETHERNET);
            window.SetIpAddress(IDC_IP_ADDRESS, 0x7F000001);
            window.SetItemText(IDC_UDP_PORT, std::to_string(udp->Port()));
            break;
        }
        click(IDC_CONNECT);
        EXPECT_TRUE(window.PumpUntil(
            dlg, [&] { return dlg.m_bConnected == 1; }, 10s))
            << "log: " << dlg.m_strLog;
        click(IDC_LOAD_HEX_FILE);
        click(IDC_WRITE_HEX_FILE);
        EXPECT_TRUE(window.PumpUntil(
            dlg, [&] { return dlg.m_bAutoSequence == 0; }, 60s))
            << "log: " << dlg.m_strLog;
        const FakeDialogWindow::Control& bar = window.Item(IDC_PROGRESS);
        EXPECT_TRUE(window.PumpUntil(
            dlg, [&] { return bar.maximum > 0 && bar.position == bar.maximum; }, 2s))
            << "position " << bar.position << " of " << bar.maximum;

        // Only the hidden Verify and Run Application are usable: the visible window offers
        // Disconnect alone.
        EXPECT_THAT(window.EnabledOperationIds(), ElementsAre(IDC_VERIFY, IDC_RUN_APPLICATION));
        EXPECT_EQ(window.GetItemText(IDC_CONNECT), "Disconnect");
        EXPECT_THAT(boxes.Texts(), IsEmpty());
        // The window's close would wait the engine's fixed stop, which this test is not about.
        dlg.m_engine.StopWorkerPromptly();
        return window.LogLines();
    }

    // ostrel-flash write with the case's link options; the summary line is checked and left
    // off the lines returned.
    std::vector<std::string> RunFlash() {
        std::vector<std::string> args;
        switch (GetParam().link) {
        case Link::usb:
            break;
        case Link::serial:
            args = {"--serial", pty->SlavePath(), "--baud", SERIAL_BAUD};
            break;
        case Link::udp:
            args = {"--udp", "127.0.0.1:" + std::to_string(udp->Port())};
            break;
        }
        args.push_back("write");
        const clitest::FlashRun run = clitest::RunFlash(args, &backend);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = run.OutLines();
        if (lines.empty()) {
            ADD_FAILURE() << "no output";
            return lines;
        }
        EXPECT_TRUE(clitest::IsSummaryLine(lines.back(), FIRMWARE_DATA_BYTES)) << lines.back();
        lines.pop_back();
        return lines;
    }

    sim::Device device;
    sim::HidEndpoint hid{device};
    sim::SimHidBackend backend;
    std::unique_ptr<sim::PtyEndpoint> pty;
    std::unique_ptr<sim::UdpEndpoint> udp;
};

TEST_P(WholeUpdateTest, ErasesProgramsAndVerifiesTheFirmwareIntoTheDevicesFlash) {
    const bool dialog = GetParam().frontEnd == FrontEnd::dialog;
    const std::vector<std::string> lines = dialog ? RunDialog() : RunFlash();
    EXPECT_EQ(lines, dialog ? DialogLog() : clitest::WRITE_LOG);

    EXPECT_EQ(device.EraseCount(), 1u);
    EXPECT_EQ(clitest::Received(device, CMD_PROGRAM).size(), PROGRAM_FRAMES);
    EXPECT_EQ(clitest::Received(device, CMD_VERIFY).size(), 1u);
    EXPECT_EQ(device.RecordErrorCount(), 0u);
    // The flash holds the tool's own image over the whole verification range.
    CFirmwareImage image;
    ASSERT_TRUE(image.LoadFirmware());
    ImageRange range;
    std::vector<uint8_t> bytes;
    image.BuildImage(range, bytes);
    ASSERT_EQ(bytes.size(), range.length);
    EXPECT_TRUE(device.ReadFlash(range.start, range.length) == bytes);

    const bool overUsb = GetParam().link == Link::usb;
    EXPECT_EQ(backend.OpenAttempts(hid.Path()) > 0, overUsb);
    EXPECT_EQ(backend.OpenHandles(), 0) << "the front end closed its link when it went";
}

std::string CaseName(const ::testing::TestParamInfo<UpdateCase>& info) {
    static const char* const links[] = {"Usb", "Serial", "Udp"};
    return std::string(info.param.frontEnd == FrontEnd::dialog ? "Dialog" : "Flash") +
           links[static_cast<int>(info.param.link)];
}

INSTANTIATE_TEST_SUITE_P(FrontEndsAndLinks, WholeUpdateTest,
                         ::testing::Values(UpdateCase{FrontEnd::dialog, Link::usb},
                                           UpdateCase{FrontEnd::dialog, Link::serial},
                                           UpdateCase{FrontEnd::dialog, Link::udp},
                                           UpdateCase{FrontEnd::flash, Link::usb},
                                           UpdateCase{FrontEnd::flash, Link::serial},
                                           UpdateCase{FrontEnd::flash, Link::udp}),
                         CaseName);

} // namespace
} // namespace ostrel::test
