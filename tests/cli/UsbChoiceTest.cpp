// Choosing one of several USB devices with the same IDs (--device, --serial-number, --location),
// through the HID seam with simulated devices that carry serial numbers and locations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/DeviceChoice.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

std::string Ids() {
    char text[32];
    std::snprintf(text, sizeof text, "VID=0x%04X PID=0x%04X", OSTREL_USB_VID, OSTREL_USB_PID);
    return text;
}

std::string NotFoundLine(const std::string& choice) {
    char text[96];
    std::snprintf(text, sizeof text, "USB Device with VID= 0x%X and PID= 0x%X",
                  static_cast<unsigned>(OSTREL_USB_VID), static_cast<unsigned>(OSTREL_USB_PID));
    return text + choice + " is not found";
}

// Three devices at three sockets, each its own bootloader so that a test sees which one the
// tool talked to; the third has no serial number.
class UsbChoice : public testing::Test {
protected:
    UsbChoice() {
        m_a.Describe({"SN-A", "Ostrel Labs", "Ostrel", 0x0100, "1-1"});
        m_b.Describe({"SN-B", "Ostrel Labs", "Ostrel", 0x0100, "1-2.1"});
        m_c.Describe({"", "Ostrel Labs", "Ostrel", 0x0100, "1-2.2"});
        for (sim::HidEndpoint* endpoint : {&m_a, &m_b, &m_c})
            m_backend.AddDevice(*endpoint);
    }

    // Which device got a version request since the last Mark: 'A', 'B', 'C', or '-' for none.
    char Asked() const {
        char asked = '-';
        for (size_t i = 0; i < 3; ++i) {
            if (Received(*m_devices[i], 1).size() > m_marked[i]) {
                EXPECT_EQ(asked, '-') << "more than one device was asked";
                asked = static_cast<char>('A' + i);
            }
        }
        return asked;
    }
    void Mark() {
        for (size_t i = 0; i < 3; ++i)
            m_marked[i] = Received(*m_devices[i], 1).size();
    }

    std::string PresentLine() const {
        return "present with " + Ids() + ": " + m_a.Path() +
               " (serial number \"SN-A\", USB location 1-1); " + m_b.Path() +
               " (serial number \"SN-B\", USB location 1-2.1); " + m_c.Path() +
               " (no serial number, USB location 1-2.2)";
    }

    sim::Device m_deviceA, m_deviceB, m_deviceC;
    const sim::Device* m_devices[3] = {&m_deviceA, &m_deviceB, &m_deviceC};
    size_t m_marked[3] = {};
    sim::HidEndpoint m_a{m_deviceA}, m_b{m_deviceB}, m_c{m_deviceC};
    sim::SimHidBackend m_backend;
};

TEST_F(UsbChoice, EachKeyAndTheirCombinationTakeTheDeviceTheyName) {
    struct Case {
        std::vector<std::string> args;
        char device;
    };
    const Case cases[] = {
        {{"--device", m_b.Path()}, 'B'},
        {{"--serial-number", "SN-B"}, 'B'},
        {{"--location", "1-2.2"}, 'C'},
        {{"--usb", "--serial-number", "SN-A", "--location", "1-1", "--device", m_a.Path()}, 'A'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Mark();
        std::vector<std::string> args = c.args;
        args.push_back("version");
        const FlashRun run = RunFlash(args, &m_backend);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, ""); // one device matched: nothing to warn of
        EXPECT_EQ(Asked(), c.device);
    }
}

TEST_F(UsbChoice, ListShowsOnlyTheChosenDevice) {
    const FlashRun run = RunFlash({"--location", "1-2.1", "list"}, &m_backend);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
    EXPECT_EQ(run.OutLines()[0].rfind(m_b.Path() + "  ", 0), 0u) << run.out;
}

TEST_F(UsbChoice, NoMatchEndsWithExitThreeAndSaysWhatIsPresent) {
    struct Case {
        std::vector<std::string> args;
        std::string notFound;
    };
    const Case cases[] = {
        {{"--serial-number", "SN-X", "version"}, NotFoundLine(" with serial number \"SN-X\"")},
        {{"--location", "1-2", "write"}, NotFoundLine(" at USB location 1-2")},
        {{"--device", "/dev/hidraw99", "erase"}, NotFoundLine(" at /dev/hidraw99")},
        // Both keys match a device, but not the same one.
        {{"--serial-number", "SN-A", "--location", "1-2.1", "version"},
         NotFoundLine(" with serial number \"SN-A\" at USB location 1-2.1")},
        {{"--serial-number", "SN-X", "list"}, NotFoundLine(" with serial number \"SN-X\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const FlashRun run = RunFlash(c.args, &m_backend);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.ErrLines(), (std::vector<std::string>{c.notFound, PresentLine()}));
        EXPECT_EQ(Asked(), '-');
    }

    const FlashRun json = RunFlash({"--json", "--serial-number", "SN-X", "version"}, &m_backend);
    const std::vector<std::string> events = json.OutLines();
    ASSERT_EQ(events.size(), 3u) << json.out;
    EXPECT_EQ(nlohmann::json::parse(events[1])["text"], PresentLine());
    EXPECT_EQ(nlohmann::json::parse(events[2])["outcome"], "no_device");
}

TEST(UsbChoiceWithoutDevices, NoMatchSaysThatNoneIsPresent) {
    sim::SimHidBackend backend;
    const FlashRun run = RunFlash({"--location", "1-1", "version"}, &backend);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.ErrLines(),
              (std::vector<std::string>{
                  NotFoundLine(" at USB location 1-1"),
                  "no device with " + Ids() +
                      " is present; check the USB cable, that the device is powered and in its "
                      "bootloader, and that --vid and --pid give its IDs if they are not the "
                      "build's"}));
}

// Several devices that the options all allow: nothing is sent to any of them, the run ends as
// bad usage and lists them with how to choose, unless --first says to take the first.
TEST_F(UsbChoice, SeveralMatchesAreRefusedUnlessTheFirstIsAskedFor) {
    const std::string how = "; choose one with --device PATH, --serial-number SN or --location "
                            "LOC, all of them with --all, or the first with --first: ";
    const std::string a = m_a.Path() + " (serial number \"SN-A\", USB location 1-1)";
    const std::string b = m_b.Path() + " (serial number \"SN-B\", USB location 1-2.1)";
    const std::string c = m_c.Path() + " (no serial number, USB location 1-2.2)";
    for (const char* command : {"version", "write", "erase"}) {
        SCOPED_TRACE(command);
        Mark();
        const FlashRun run = RunFlash({command}, &m_backend);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "3 USB devices with " + Ids() + " are present" + how + a + "; " + b +
                               "; " + c + "\n");
        EXPECT_EQ(Asked(), '-');
    }

    Mark();
    const FlashRun first = RunFlash({"--first", "version"}, &m_backend);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(Asked(), 'A');

    // Two devices that share a serial number still leave a choice to make.
    m_c.Describe({"SN-B", "", "", 0, "1-2.2"});
    Mark();
    const FlashRun json = RunFlash({"--json", "--serial-number", "SN-B", "version"}, &m_backend);
    EXPECT_EQ(json.exitCode, 2) << json.out;
    EXPECT_EQ(Asked(), '-');
    ASSERT_EQ(json.OutLines().size(), 2u) << json.out;
    const std::string c2 = m_c.Path() + " (serial number \"SN-B\", USB location 1-2.2)";
    EXPECT_EQ(nlohmann::json::parse(json.OutLines()[0]),
              (nlohmann::json{{"event", "error"},
                              {"text", "2 USB devices with " + Ids() + " match the options" + how +
                                           b + "; " + c2}}));
    EXPECT_EQ(nlohmann::json::parse(json.OutLines()[1])["outcome"], "bad_usage");
    // Taken first, the first that opens is the one.
    m_backend.RefuseOpen(m_b.Path(), EBUSY);
    const FlashRun taken = RunFlash({"--first", "--serial-number", "SN-B", "version"}, &m_backend);
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(Asked(), 'C');
}

TEST_F(UsbChoice, AnEmptyChoiceIsBadUsage) {
    for (const char* option : {"--device", "--serial-number", "--location"}) {
        SCOPED_TRACE(option);
        const FlashRun run = RunFlash({option, "", "version"}, &m_backend);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("empty"), std::string::npos) << run.err;
    }
    const FlashRun serial = RunFlash({"--serial", "/dev/null", "--location", "1-1", "version"});
    EXPECT_EQ(serial.exitCode, 2);
    EXPECT_NE(serial.err.find("--location"), std::string::npos) << serial.err;
}

// What a device says of itself reaches the terminal as text, never as control sequences: a
// serial number or product string could otherwise clear the screen or retitle the window.
TEST(DeviceStrings, ControlCharactersAreShownAsEscapes) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"SN-A1", R"("SN-A1")"},
        {"a\x1b[2Jb", R"("a\x1B[2Jb")"},
        {"t\x07\x7f\n", R"("t\x07\x7F\x0A")"},
        {"x\xc2\x9b"
         "31m",
         R"("x\x9B31m")"}, // U+009B, the one-byte CSI, in UTF-8
        {"Z\xc3\xbcrich \xc2\xa9", "\"Z\xc3\xbcrich \xc2\xa9\""}, // other UTF-8 stays
        {R"(a\b"c")", R"("a\b"c"")"},
        {"end\xc2", "\"end\xc2\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::QuotedDeviceText(c.text), c.shown) << c.shown;

    sim::Device device;
    sim::HidEndpoint endpoint(device);
    endpoint.Describe({"SN\x1b]0;owned\x07", "Ostrel Labs", "Ost\x1b[2Jrel", 0x0100, "1-1"});
    sim::SimHidBackend backend;
    backend.AddDevice(endpoint);
    const FlashRun text = RunFlash({"list"}, &backend);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(R"(serial="SN\x1B]0;owned\x07")"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(R"(product="Ost\x1B[2Jrel")"), std::string::npos) << text.out;
    // JSON carries the string itself, escaped by JSON's own rules.
    const FlashRun json = RunFlash({"--json", "list"}, &backend);
    ASSERT_FALSE(json.OutLines().empty()) << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.OutLines().front())["serial_number"],
              "SN\x1b]0;owned\x07");
}

} // namespace
} // namespace ostrel::clitest
