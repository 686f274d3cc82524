// The command line: what each option turns into, and every kind of bad usage ending with exit
// code 2 and a message that names the value and the expected form.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <filesystem>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

using cli::Options;

// Returns the address in network byte order, as in_addr holds it, which is the form udpAddress is
// compared in. The result of inet_pton is not looked at, so pass only well-formed dotted
// addresses.
uint32_t Ipv4(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

TEST(CommandLine, DefaultsAreUsbWithTheBuildsIds) {
    const Parsed parsed = Parse({"version"});
    // The options are read only when parsing did not end the program, so this has to be an ASSERT:
    // without it the checks below would judge options that were never completed.
    ASSERT_FALSE(parsed.code.has_value()) << parsed.err;
    EXPECT_EQ(parsed.options.command, "version");
    EXPECT_EQ(parsed.options.link, LINK_USB_HID);
    EXPECT_EQ(parsed.options.vendorId, OSTREL_USB_VID);
    EXPECT_EQ(parsed.options.productId, OSTREL_USB_PID);
    EXPECT_FALSE(parsed.options.json);
    EXPECT_FALSE(parsed.options.quiet);
    EXPECT_FALSE(parsed.options.trace);
    EXPECT_TRUE(parsed.options.hexPath.empty());
}

// One argument list with every link setting it must lead to. Fields that the chosen link does not
// use are filled in too, so a case also proves that they stay at their defaults: 115200 baud,
// address 0 and port 6234.
struct LinkCase {
    std::vector<std::string> args;
    LinkType link;
    uint16_t vendorId;
    uint16_t productId;
    std::string serialPath;
    uint32_t baud;
    uint32_t udpAddress;
    uint16_t udpPort;
};

TEST(CommandLine, LinkOptionsBecomeTheLinkSettings) {
    const LinkCase cases[] = {
        {{"--usb", "--vid", "abcd", "--pid", "0X12", "list"},
         LINK_USB_HID,
         0xABCD,
         0x0012,
         "",
         115200,
         0,
         6234},
        {{"--vid", "0x0001", "version"}, LINK_USB_HID, 0x0001, OSTREL_USB_PID, "", 115200, 0, 6234},
        {{"--serial", "/dev/ttyUSB0", "version"},
         LINK_SERIAL,
         OSTREL_USB_VID,
         OSTREL_USB_PID,
         "/dev/ttyUSB0",
         115200,
         0,
         6234},
        {{"--serial", "/dev/pts/7", "--baud", "9600", "erase"},
         LINK_SERIAL,
         OSTREL_USB_VID,
         OSTREL_USB_PID,
         "/dev/pts/7",
         9600,
         0,
         6234},
        // "list --serial" lists the serial ports: no PATH, and "list" is never taken for one.
        {{"list", "--serial"}, LINK_SERIAL, OSTREL_USB_VID, OSTREL_USB_PID, "", 115200, 0, 6234},
        {{"--serial", "list"}, LINK_SERIAL, OSTREL_USB_VID, OSTREL_USB_PID, "", 115200, 0, 6234},
        {{"--udp", "192.168.1.11", "write"},
         LINK_UDP,
         OSTREL_USB_VID,
         OSTREL_USB_PID,
         "",
         115200,
         Ipv4("192.168.1.11"),
         6234},
        {{"--udp", "10.0.0.7:65535", "write"},
         LINK_UDP,
         OSTREL_USB_VID,
         OSTREL_USB_PID,
         "",
         115200,
         Ipv4("10.0.0.7"),
         65535},
    };
    for (const LinkCase& c : cases) {
        const Parsed parsed = Parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace set
        // just before names the arguments at fault. The EXPECT checks below let the other fields
        // and cases go on.
        ASSERT_FALSE(parsed.code.has_value()) << parsed.err;
        EXPECT_EQ(parsed.options.link, c.link);
        EXPECT_EQ(parsed.options.vendorId, c.vendorId);
        EXPECT_EQ(parsed.options.productId, c.productId);
        EXPECT_EQ(parsed.options.serialPath, c.serialPath);
        EXPECT_EQ(parsed.options.baud, c.baud);
        EXPECT_EQ(parsed.options.udpAddress, c.udpAddress);
        EXPECT_EQ(parsed.options.udpPort, c.udpPort);
    }
}

TEST(CommandLine, EverySerialRateMapsToItsPlaceInTheLinksTable) {
    // The order matters: each rate must stand at the index that SerialRateIndex returns for it,
    // from 9600 at 0 to 115200 at 4. A change to the rates means changing this array and the
    // loop's bound together.
    const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < 5; ++i) {
        const Parsed parsed =
            Parse({"--serial", "/dev/null", "--baud", std::to_string(rates[i]), "version"});
        ASSERT_FALSE(parsed.code.has_value()) << parsed.err;
        EXPECT_EQ(cli::SerialRateIndex(parsed.options.baud), i);
    }
    // A rate outside the table gives -1, not the nearest entry. The same 14400 is refused as bad
    // usage when it comes through --baud.
    EXPECT_EQ(cli::SerialRateIndex(14400), -1);
}

TEST(CommandLine, OutputFlagsAndHexFile) {
    const Parsed parsed = Parse({"--json", "-q", "-v", "--hex", "app.hex", "write"});
    ASSERT_FALSE(parsed.code.has_value()) << parsed.err;
    EXPECT_TRUE(parsed.options.json);
    EXPECT_TRUE(parsed.options.quiet);
    EXPECT_TRUE(parsed.options.trace);
    EXPECT_EQ(parsed.options.hexPath, "app.hex");
    // The long spellings are parsed on their own, so that each has to set its flag without help
    // from the -v and -q above.
    EXPECT_TRUE(Parse({"--trace", "version"}).options.trace);
    EXPECT_TRUE(Parse({"--quiet", "version"}).options.quiet);
}

// The mentions are fragments, not whole messages, so the wording may change as long as the value
// and the expected form stay in it. Where a fragment carries escaped quotes, the message must also
// put the value in quotes, spelled as it was typed.
struct BadCase {
    std::vector<std::string> args;
    std::vector<std::string> errorMentions; // each must appear in the message
};

TEST(CommandLine, BadUsageExitsWithTwoAndSaysWhatIsWrong) {
    const BadCase cases[] = {
        {{}, {"command"}},
        {{"frob"}, {"\"frob\"", "version", "info"}},
        {{"version", "write"}, {"write"}},
        {{"--bogus", "version"}, {"--bogus"}},
        {{"--udp", "device.local", "version"}, {"\"device.local\"", "HOST[:PORT]", "dotted"}},
        {{"--udp", "10.1", "version"}, {"\"10.1\"", "dotted"}},
        {{"--udp", "1.2.3.4:0", "version"}, {"\"1.2.3.4:0\"", "1 to 65535"}},
        {{"--udp", "1.2.3.4:65536", "version"}, {"\"1.2.3.4:65536\"", "1 to 65535"}},
        {{"--udp", "1.2.3.4:", "version"}, {"\"1.2.3.4:\""}},
        {{"--udp", "1.2.3.4:+80", "version"}, {"\"1.2.3.4:+80\""}},
        {{"--udp", ":6234", "version"}, {"\":6234\""}},
        {{"--udp", "256.1.1.1", "version"}, {"\"256.1.1.1\""}},
        {{"--udp", "1.2.3.4.5", "version"}, {"\"1.2.3.4.5\"", "dotted"}},
        {{"--udp", "1..3.4", "version"}, {"\"1..3.4\""}},
        {{"--udp", "01.2.3.4", "version"}, {"\"01.2.3.4\""}},
        {{"--udp", "1.2.3.-4", "version"}, {"\"1.2.3.-4\""}},
        {{"--vid", "0x12345", "version"}, {"\"0x12345\"", "0xFFFF"}},
        {{"--pid", "4G54", "version"}, {"\"4G54\"", "hexadecimal"}},
        {{"--vid", "0x", "version"}, {"\"0x\""}},
        {{"--vid", "-1", "version"}, {"-1"}},
        {{"--serial", "/dev/null", "--baud", "14400", "version"}, {"\"14400\"", "115200"}},
        {{"--serial", "/dev/null", "--baud", "fast", "version"}, {"\"fast\""}},
        {{"--baud", "9600", "version"}, {"--baud", "--serial"}},
        {{"--serial", "/dev/null", "--udp", "1.2.3.4", "version"}, {"--serial", "--udp"}},
        {{"--usb", "--udp", "1.2.3.4", "version"}, {"--usb", "--udp"}},
        {{"--vid", "1209", "--serial", "/dev/null", "version"}, {"--vid", "--serial"}},
        {{"--hex"}, {"--firmware"}},
        {{"--address", "0x9D000000", "info"}, {"--address", "--firmware"}},
        {{"--firmware", "a.bin", "--address", "9D000000", "info"}, {"\"9D000000\"", "0x9D005180"}},
        {{"--firmware", "a.hex", "--signature", "a.sig", "info"}, {"--signature", "--trusted-key"}},
        {{"--signature", "a.sig", "--trusted-key", "k.pub", "info"}, {"--signature", "--firmware"}},
        {{"version", "--serial"}, {"--serial", "PATH", "list --serial"}},
        {{"--serial", "/dev/ttyS0", "list"}, {"--serial", "takes no PATH"}},
        // The same target twice, however it is spelled.
        {{"--udp", "127.0.0.1", "--udp", "127.0.0.1:6234", "write"},
         {"--udp", "127.0.0.1:6234", "more than once"}},
        {{"--udp", "10.0.0.7:7000", "--udp", "10.0.0.8", "--udp", "10.0.0.7:7000", "version"},
         {"10.0.0.7:7000", "more than once"}},
        {{"--serial", "/dev/null", "--serial", "/dev/../dev/null", "write"},
         {"--serial", "\"/dev/../dev/null\"", "given before"}},
        // An option the command does not use.
        {{"--hex", "app.hex", "erase"}, {"--hex", "\"erase\" does not use it", "write"}},
        {{"--hex", "app.hex", "run"}, {"--hex", "\"run\""}},
        {{"--hex", "app.hex", "version"}, {"--hex", "\"version\""}},
        {{"--udp", "1.2.3.4", "list"}, {"--udp", "\"list\" does not use it"}},
        {{"--udp", "1.2.3.4", "info"}, {"--udp", "\"info\""}},
        {{"-v", "info"}, {"-v/--trace", "\"info\""}},
        {{"--trace", "list"}, {"-v/--trace", "\"list\""}},
        {{"--vid", "1209", "info"}, {"--vid", "\"info\""}},
        {{"--device", "/dev/hidraw0", "info"}, {"--device", "\"info\""}},
        {{"--first", "list"}, {"--first", "\"list\""}},
        {{"--first", "watch"}, {"--first", "\"watch\""}},
        {{"--first", "--all", "write"}, {"--first", "--all"}},
        {{"--first", "--udp", "1.2.3.4", "write"}, {"--first", "--udp"}},
        {{"--vid", "1209", "--pid", "1", "info"}, {"--vid", "\"info\""}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed parsed = Parse(c.args);
        // Must be an ASSERT, because the next line dereferences the optional, which is undefined
        // when parsing succeeded and left it empty.
        ASSERT_TRUE(parsed.code.has_value());
        EXPECT_EQ(*parsed.code, 2);
        // The complaint belongs on standard error alone, so a caller that reads standard output
        // gets nothing it could take for a result.
        EXPECT_TRUE(parsed.out.empty()) << parsed.out;
        // Each fragment is searched for in the whole message, so their order does not matter, and
        // every missing one is reported.
        for (const std::string& mention : c.errorMentions)
            EXPECT_NE(parsed.err.find(mention), std::string::npos)
                << "missing " << mention << " in: " << parsed.err;
    }
}

// Each option with a command that uses it is taken, with or without the others.
TEST(CommandLine, AnOptionGoesWithEveryCommandThatUsesIt) {
    // The counterpart of the refusals above: --hex goes with program, verify, write, watch and
    // info, but not with erase, run or version. Only acceptance is checked here. The test creates
    // none of the files it names, so parsing must not depend on app.hex being there.
    const std::vector<std::string> cases[] = {
        {"--hex", "app.hex", "program"},
        {"--hex", "app.hex", "verify"},
        {"--hex", "app.hex", "--run", "write"},
        {"--hex", "app.hex", "-v", "--record", "r.jsonl", "watch"},
        {"--hex", "app.hex", "--json", "-q", "info"},
        {"--vid", "1209", "--location", "1-1", "list"},
        {"--first", "-v", "run"},
        {"--first", "--serial-number", "A1", "write"},
        {"--udp", "10.0.0.7", "--udp", "10.0.0.8", "erase"},
        {"--serial", "/dev/null", "--baud", "9600", "version"},
        {"--json", "list", "--serial"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Parsed parsed = Parse(args);
        EXPECT_FALSE(parsed.code.has_value()) << parsed.err;
    }
    // Both directions are checked, so the flag can neither be ignored nor be on by default.
    EXPECT_TRUE(Parse({"--first", "write"}).options.first);
    EXPECT_FALSE(Parse({"write"}).options.first);
}

// A link in /dev/serial/by-id/ and the node it points at are one port.
TEST(CommandLine, TheSamePortThroughALinkIsGivenTwice) {
    // The directory has to outlive both parses, since the link inside it must still resolve when
    // the ports are compared.
    TempDir dir;
    const std::filesystem::path link = dir.Path() / "by-id-adapter";
    // The target comes first and the new link second. This overload throws when it fails, which
    // fails the test before a missing link could be mistaken for a second port.
    std::filesystem::create_symlink("/dev/null", link);
    const Parsed parsed = Parse({"--serial", "/dev/null", "--serial", link.string(), "write"});
    // Comparing optional with optional needs no dereference: an accepted command line has an empty
    // code, which simply differs from 2.
    ASSERT_EQ(parsed.code, std::optional<int>(2));
    // The message has to name the link as it was typed, not the node it resolves to, so that the
    // user finds it on the command line.
    EXPECT_NE(parsed.err.find("\"" + link.string() + "\" names a port given before"),
              std::string::npos)
        << parsed.err;
    // Two ports are two ports.
    const Parsed two = Parse({"--serial", "/dev/null", "--serial", "/dev/zero", "write"});
    EXPECT_FALSE(two.code.has_value()) << two.err;
}

TEST(CommandLine, HelpDocumentsEveryCommandOptionAndExitCode) {
    const Parsed parsed = Parse({"--help"});
    ASSERT_EQ(parsed.code, std::optional<int>(0));
    // Walks the command table itself, so a new command must be in the help without any change
    // here. The two spaces before and the one after the name keep "run" from being found inside
    // "--run".
    for (const cli::CommandSpec& spec : cli::CommandTable())
        EXPECT_NE(parsed.out.find("  " + std::string(spec.name) + " "), std::string::npos)
            << spec.name;
    // Unlike the commands, this list is kept by hand: a new option is covered only once it is
    // added here.
    for (const char* option :
         {"--usb", "--vid", "--pid", "--serial", "--baud", "--udp", "--hex", "--firmware",
          "--address", "--trusted-key", "--signature", "--json", "--quiet", "--trace", "--version",
          "--first", "Examples:", "Exit codes:", "ostrel-flash --udp 192.168.1.11 write"})
        EXPECT_NE(parsed.out.find(option), std::string::npos) << option;
}

TEST(CommandLine, VersionPrintsTheToolsVersion) {
    const Parsed parsed = Parse({"--version"});
    ASSERT_EQ(parsed.code, std::optional<int>(0));
    // Compares the whole output, so an extra line or a missing line feed fails too.
    EXPECT_EQ(parsed.out, std::string("ostrel-flash ") + OSTREL_VERSION + "\n");
}

} // namespace
} // namespace ostrel::clitest
