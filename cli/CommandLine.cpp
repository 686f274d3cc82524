/*
 * Turns the argument list into filled Options, or into the exit code to end with. Work goes in
 * three layers: CLI11 checks the form of each value through the small Check functions, then rules
 * across options and the command throw the same CLI11 error type, and only then is the text
 * converted to typed fields. The Parse functions serve both the first and the last layer: they
 * return an empty string for success and the full message otherwise. The command table feeds the
 * help, the command check and the rules, while OPTION_USES says which command takes which option.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "firmware/FirmwareFormat.h"
#include "links/SerialPortList.h"

namespace ostrel::cli {

namespace {

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Empty text is refused too, so callers need no test of their own for it. The length is not looked
// at: a caller that converts the text must bound it first.
bool IsDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string CommandNames(std::string_view separator) {
    std::string names;
    for (const CommandSpec& spec : CommandTable()) {
        // The separator goes in front of every name but the first, so none is left over at the
        // end.
        if (!names.empty())
            names += separator;
        names += spec.name;
    }
    return names;
}

std::string HelpFooter() {
    std::string text = "\nCommands:\n";
    for (const CommandSpec& spec : CommandTable()) {
        std::string name(spec.name);
        // Pads the name to ten columns so that the summaries line up. resize also cuts: a longer
        // command name would lose its end here, and one of exactly ten letters would touch its
        // summary.
        name.resize(10, ' ');
        text += "  " + name + std::string(spec.summary) + "\n";
    }
    // The raw string prints its line breaks and spaces as they stand, and is broken once to splice
    // in the example port path.
    text += R"(
Every command but list and info first opens the link and asks the bootloader for its version
(30 tries, 200 ms apart): put the device into its bootloader when the tool says
"Please reset device and invoke bootloader".

Output: the tool's log lines on standard output, errors on standard error; on a terminal a
progress bar follows the records sent (on standard error when only that is a terminal).
--json writes every event as one JSON object per line instead, ending with
{"event":"result",...,"exit_code":N}. "-q version" prints the version alone (1.2).

Exit codes:
  0  success
  1  the device did not answer, or verification failed
  2  bad usage, or a firmware file that cannot be read, has problems or is not signed
     by a trusted key
  3  the link could not be opened, or no device was found
Several USB devices with the IDs and none chosen: the tool lists them and exits with 2;
choose one with --device, --serial-number or --location, or take them all with --all or
the first with --first. Each device is given once: the same target twice is bad usage.
Ctrl-C ends a run with the status of a program it ended, after a line that says
where the device was left and what to run next; a failure after the erase says the same.
watch writes each device once per plug-in, several at once; at the first Ctrl-C it lets
the devices being written finish, at the second it stops them, then prints its summary
and exits with 0 when no device failed, 1 when one did.

Examples:
  ostrel-flash write                                  update over USB with the built-in firmware
  ostrel-flash --firmware app.hex write               update with another Intel HEX file
  ostrel-flash --firmware app.elf write               ... or the ELF file the build made
  ostrel-flash --firmware app.bin --address 0x9D000000 write
  ostrel-flash --trusted-key release.pub --firmware app.hex write
                                                      only if signed (app.hex.minisig)
  ostrel-flash --serial )" +
            std::string(SerialPortExample()) + R"( --baud 57600 version
  ostrel-flash --udp 192.168.1.11 write               UDP, port 6234
  ostrel-flash --udp 10.0.0.7:7000 --json verify
  ostrel-flash --usb --vid 0x1209 --pid 0x4F54 list
  ostrel-flash list --serial                          the serial ports and their USB adapters
  ostrel-flash --serial-number A1B2C3 write           the device with this serial number
  ostrel-flash --run watch                            write and start each device plugged in
  ostrel-flash --firmware app.hex info                check a file without a device
)";
    return text;
}

// The commands that use each option beyond the link's own; an option given to a command that
// does not use it is bad usage rather than silently ignored. A new option adds its row (and an
// option whose use is not in this table goes with every command: --json, -q).
struct OptionUse {
    std::string_view option;   // as CLI11 knows it
    std::string_view commands; // the commands that use it, separated by spaces
};

// Uses splits these lists at single spaces and Listed prints them in this order. Two spaces in a
// row would put an empty name into the error message.
constexpr std::string_view DEVICE_COMMANDS = "version erase program verify write run";
constexpr std::string_view USB_COMMANDS = "version erase program verify write run watch list";
constexpr std::string_view STATION_OR_DEVICE = "version erase program verify write run watch";
constexpr std::string_view FIRMWARE_COMMANDS = "program verify write watch info";

// CheckOptionsUsed goes through the rows from the top and throws at the first misused option, so
// the order decides which one the user hears of when several are wrong.
constexpr OptionUse OPTION_USES[] = {
    {"--usb", USB_COMMANDS},
    {"--vid", USB_COMMANDS},
    {"--pid", USB_COMMANDS},
    {"--device", USB_COMMANDS},
    {"--serial-number", USB_COMMANDS},
    {"--location", USB_COMMANDS},
    {"--first", DEVICE_COMMANDS},
    {"--all", DEVICE_COMMANDS},
    {"--serial", "version erase program verify write run list"},
    {"--baud", DEVICE_COMMANDS},
    {"--udp", DEVICE_COMMANDS},
    {"--firmware", FIRMWARE_COMMANDS},
    {"--address", FIRMWARE_COMMANDS},
    {"--trusted-key", FIRMWARE_COMMANDS},
    {"--signature", FIRMWARE_COMMANDS},
    {"--record", STATION_OR_DEVICE},
    {"--trace", STATION_OR_DEVICE},
    {"--run", "write watch"},
    {"--count", "watch"},
};

// Compares whole words, so a command never matches as a part of a longer name. For "watch" in
// "write watch", the first word differs and is cut off; the rest has no space, so find gives npos,
// substr takes all of it, and it matches.
bool Uses(std::string_view commands, std::string_view command) {
    while (!commands.empty()) {
        const size_t space = commands.find(' ');
        if (commands.substr(0, space) == command)
            return true;
        commands =
            space == std::string_view::npos ? std::string_view() : commands.substr(space + 1);
    }
    return false;
}

// "version, erase or run"
std::string Listed(std::string_view commands) {
    // The names are collected first because the joining word depends on which one is last: "write
    // watch" becomes "write or watch", three names become "a, b or c", and a single name stands
    // alone.
    std::vector<std::string_view> names;
    while (!commands.empty()) {
        const size_t space = commands.find(' ');
        names.push_back(commands.substr(0, space));
        commands =
            space == std::string_view::npos ? std::string_view() : commands.substr(space + 1);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// Needs a finished parse, since it goes by how often each option occurred. It throws the error
// type CLI11 itself uses, so the caller reports it like any other bad usage.
void CheckOptionsUsed(const CLI::App& app, std::string_view command) {
    for (const OptionUse& use : OPTION_USES) {
        // The lookup gives null for a name the app does not define, so such a row is passed over
        // instead of ending the parse with an error.
        const CLI::Option* option = app.get_option_no_throw(std::string(use.option));
        if (option == nullptr || option->count() == 0 || Uses(use.commands, command))
            continue;
        // "-v/--trace" for a flag with a short name too, whichever was typed.
        std::string name = option->get_name(false, true);
        std::replace(name.begin(), name.end(), ',', '/');
        throw CLI::ValidationError(name, Quoted(command) + " does not use it; " + name +
                                             " goes with " + Listed(use.commands));
    }
}

// The same device twice would run two updates on it at once, each over the other's frames.
void CheckEachTargetOnce(const std::vector<std::string>& serialPaths,
                         const std::vector<std::string>& udp) {
    std::vector<std::string> keys;
    for (const std::string& path : serialPaths) {
        // An empty path is a --serial given without its PATH. It names no port, so it cannot be a
        // duplicate of another.
        if (path.empty())
            continue;
        // Ports are compared by their key rather than by the typed text; the message still quotes
        // the path as the user wrote it.
        std::string key = SerialPortKey(path);
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            throw CLI::ValidationError("--serial", Quoted(path) +
                                                       " names a port given before; give each "
                                                       "device once");
        keys.push_back(std::move(key));
    }
    std::vector<UdpTarget> targets;
    for (const std::string& text : udp) {
        UdpTarget target;
        // The result is not looked at because CheckUdp has already passed this text during the
        // parse. This function must therefore run after it.
        ParseUdpTarget(text, target);
        for (const UdpTarget& before : targets) {
            if (before.address == target.address && before.port == target.port)
                throw CLI::ValidationError("--udp",
                                           target.host + ":" + std::to_string(target.port) +
                                               " is given more than once; give each device once");
        }
        targets.push_back(target);
    }
}

// Wraps one of the value checks below for CLI11, which puts the option's name in front of
// the message.
CLI::Validator Check(std::string (*parse)(std::string_view, std::string&)) {
    // No description: the option's type name already says what it takes.
    return CLI::Validator(
        [parse](std::string& value) {
            // The string is there only to fit the shared signature; the checks leave it alone.
            // What parse returns goes straight to CLI11, which takes an empty string as a pass and
            // anything else as the error text. The value itself is not changed, so the bound
            // variable holds what was typed.
            std::string ignored;
            return parse(value, ignored);
        },
        "");
}

// Runs the full parse for its verdict and drops the target. ParseCommandLine parses the same text
// again for the value once the whole line is accepted, so both steps go by one set of rules.
std::string CheckUdp(std::string_view text, std::string&) {
    UdpTarget target;
    return ParseUdpTarget(text, target);
}

std::string CheckUsbId(std::string_view text, std::string&) {
    uint16_t id = 0;
    return ParseUsbId(text, id);
}

std::string CheckRate(std::string_view text, std::string&) {
    uint32_t rate = 0;
    return ParseSerialRate(text, rate);
}

// An empty value would choose nothing and read as a choice made.
std::string CheckNotEmpty(std::string_view text, std::string&) {
    if (!text.empty())
        return "";
    return "the value is empty; expected what \"ostrel-flash list\" shows for the device";
}

// ParseFirmwareAddress yields no message of its own, only a result that tests false on failure, so
// the text for the user is made here.
std::string CheckAddress(std::string_view text, std::string&) {
    if (ParseFirmwareAddress(text))
        return "";
    return Quoted(text) + " is not an address; expected 0x and up to 8 hexadecimal digits, as " +
           "\"info\" prints one (0x9D005180)";
}

// Stops an unknown name during the parse, before the rules that look the command up again.
std::string CheckCommand(std::string_view text, std::string&) {
    if (FindCommand(text) != nullptr)
        return "";
    return "unknown command " + Quoted(text) + "; expected one of: " + CommandNames(", ");
}

} // namespace

// Gives the position of the rate in SerialRates, or -1 when it is not offered. Test for a negative
// result before using it as an index.
int SerialRateIndex(uint32_t rate) {
    const std::span<const uint32_t> rates = SerialRates();
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] == rate)
            return static_cast<int>(i);
    }
    return -1;
}

std::string ParseUdpTarget(std::string_view text, UdpTarget& target) {
    // Built before the checks because a bad port and a bad host return the same text.
    const std::string expected =
        Quoted(text) + " is not an IPv4 address with an optional port; expected HOST[:PORT] " +
        "with HOST in dotted form and PORT from 1 to 65535 (default 6234), e.g. 192.168.1.11 " +
        "or 192.168.1.11:6234";
    std::string_view host = text;
    uint16_t port = DEFAULT_UDP_PORT;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view portText = text.substr(colon + 1);
        unsigned value = 0;
        // Decimal digits only: from_chars alone would take "+7" or leave "7x" half read.
        if (!IsDecimal(portText) || portText.size() > 5 ||
            std::from_chars(portText.data(), portText.data() + portText.size(), value).ec !=
                std::errc{} ||
            value == 0 || value > 65535)
            return expected;
        port = static_cast<uint16_t>(value);
    }
    // The four-part dotted form only: no host names, no "10.1" shorthand.
    uint8_t octets[4] = {};
    // ParseIpv4Address takes a C string, and a view cut off at the colon has no terminator there,
    // hence the copy.
    const std::string hostText(host);
    if (!ParseIpv4Address(hostText.c_str(), octets))
        return expected;
    target.host = hostText;
    // Copies the bytes as they lie instead of shifting them into a number, so the address keeps
    // the order of the octets on a host of either endianness. The field must not be larger than
    // the four octets.
    std::memcpy(&target.address, octets, sizeof target.address);
    target.port = port;
    return "";
}

// Follows the same contract as ParseUdpTarget: an empty string means success, and id is written
// only then.
std::string ParseUsbId(std::string_view text, uint16_t& id) {
    const std::string expected = Quoted(text) +
                                 " is not a USB ID; expected 1 to 4 hexadecimal digits with an " +
                                 "optional 0x, from 0x0000 to 0xFFFF, e.g. 0x1209";
    std::string_view digits = text;
    // The size is tested first so that both characters exist. "0x1209" becomes "1209", and a bare
    // "0x" leaves nothing, which the next check refuses.
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return expected;
    unsigned value = 0;
    // One to four hexadecimal digits are certain by now, so the conversion cannot fail and its
    // result is at most 0xFFFF, which the cast keeps whole: "4F54" gives 20308.
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    id = static_cast<uint16_t>(value);
    return "";
}

std::string ParseSerialRate(std::string_view text, uint32_t& rate) {
    unsigned value = 0;
    // Six digits are enough for 115200 and far too few to overflow unsigned. The order matters:
    // the rate is looked up only once the text has been converted. On failure, rate is left alone.
    if (IsDecimal(text) && text.size() <= 6 &&
        std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{} &&
        SerialRateIndex(value) >= 0) {
        rate = value;
        return "";
    }
    return Quoted(text) + " is not a rate the serial link offers; expected 9600, 19200, " +
           "38400, 57600 or 115200";
}

// An empty result means go on with the options; a number is the exit code to end with, 0 after
// help or the version. Do not use the options when a code comes back: the rules across options run
// after CLI11 has stored values, so a refused line can leave them partly filled.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, Options& options,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app("Writes the firmware of the Ostrel over USB HID, a serial port or UDP.\n\n"
                 "  ostrel-flash [LINK] [--firmware FILE] [--json] [-q] [-v] COMMAND\n\n"
                 "LINK:  --usb [--vid HEX] [--pid HEX]   USB HID (the default)\n"
                 "         [--device PATH] [--serial-number SN] [--location LOC]\n"
                 "                                       which USB device, when several are "
                 "present\n"
                 "       --serial PATH [--baud RATE]     serial port, any device path\n"
                 "       --udp HOST[:PORT]               UDP to an IPv4 address",
                 "ostrel-flash");
    app.set_version_flag("--version", std::string("ostrel-flash ") + OSTREL_VERSION,
                         "Print the tool's version and exit");
    app.footer(HelpFooter());

    // Eight bytes hold "0x", four digits and the terminator with one to spare. The help shows the
    // default IDs in this form.
    char defaultVid[8];
    char defaultPid[8];
    std::snprintf(defaultVid, sizeof defaultVid, "0x%04X", static_cast<unsigned>(OSTREL_USB_VID));
    std::snprintf(defaultPid, sizeof defaultPid, "0x%04X", static_cast<unsigned>(OSTREL_USB_PID));

    // CLI11 keeps references to these and fills them during the parse, so they must live until it
    // is over. They hold plain text that is converted at the end of the function.
    std::string vid, pid, rate;
    std::vector<std::string> udp;
    bool usb = false;
    CLI::Option* usbFlag =
        app.add_flag("--usb", usb,
                     "Use USB HID: the device with the IDs, or the one chosen when several are "
                     "present (the default link)")
            ->group("Link");
    CLI::Option* vidOption =
        app.add_option("--vid", vid,
                       std::string("USB vendor ID, hexadecimal (default ") + defaultVid + ")")
            ->type_name("HEX")
            ->check(Check(CheckUsbId))
            ->group("Link");
    CLI::Option* pidOption =
        app.add_option("--pid", pid,
                       std::string("USB product ID, hexadecimal (default ") + defaultPid + ")")
            ->type_name("HEX")
            ->check(Check(CheckUsbId))
            ->group("Link");
    // This option and the next two bind straight to the options because their text is already the
    // final form. Only an empty value is refused.
    CLI::Option* deviceOption = app.add_option("--device", options.devicePath,
                                               "Use the USB device at PATH, as \"list\" shows it")
                                    ->type_name("PATH")
                                    ->check(Check(CheckNotEmpty))
                                    ->group("Link");
    CLI::Option* serialNumberOption =
        app.add_option("--serial-number", options.serialNumber,
                       "Use the USB device with this serial number, as \"list\" shows it")
            ->type_name("SN")
            ->check(Check(CheckNotEmpty))
            ->group("Link");
    CLI::Option* locationOption =
        app.add_option("--location", options.location,
                       "Use the USB device plugged in at this USB location, as \"list\" shows "
                       "it; it stays the same for the same socket")
            ->type_name("LOC")
            ->check(Check(CheckNotEmpty))
            ->group("Link");
    // Made before --first, which needs the pointer for its exclusion. CLI11 applies an exclusion
    // in both directions, so stating it on one of the two is enough.
    CLI::Option* allFlag =
        app.add_flag("--all", options.all,
                     "Run the command on every matching USB device at once, one line each")
            ->group("Link");
    CLI::Option* firstFlag =
        app.add_flag("--first", options.first,
                     "When several USB devices match, use the first that opens (without it the "
                     "tool lists them and stops)")
            ->excludes(allFlag)
            ->group("Link");
    // Each occurrence takes one value, so that the command after it is never taken as a
    // second port or host. The PATH may be left out only by "list --serial", which lists the
    // ports.
    CLI::Option* serialOption =
        app.add_option("--serial", options.serialPaths,
                       std::string("Use the serial port at PATH (") + SerialPortExamples() +
                           "); give it again for several ports at once; \"list --serial\" "
                           "lists the serial ports")
            ->type_name("PATH")
            ->expected(0, 1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)
            ->group("Link");
    CLI::Option* baudOption =
        app.add_option("--baud", rate, "Serial rate: 9600, 19200, 38400, 57600 or 115200 (default)")
            ->type_name("RATE")
            ->check(Check(CheckRate))
            ->group("Link");
    // Collects every occurrence as text. Malformed addresses are refused in the parse, repeated
    // ones only after it, when they can be compared with each other.
    CLI::Option* udpOption =
        app.add_option("--udp", udp,
                       "Use UDP to the IPv4 address HOST, port 6234 unless given; give it again "
                       "for several devices at once")
            ->type_name("HOST[:PORT]")
            ->allow_extra_args(false)
            ->check(Check(CheckUdp))
            ->group("Link");
    for (CLI::Option* usbOption : {usbFlag, vidOption, pidOption, deviceOption, serialNumberOption,
                                   locationOption, allFlag, firstFlag}) {
        serialOption->excludes(usbOption);
        udpOption->excludes(usbOption);
    }
    // The loop pairs USB options with the other two links; this covers the one pair left.
    serialOption->excludes(udpOption);
    baudOption->needs(serialOption);

    // --hex is a second name for the same option, so every rule set on --firmware holds for it
    // too.
    CLI::Option* firmwareOption =
        app.add_option("--firmware,--hex", options.hexPath,
                       "Use this firmware file instead of the built-in one (program, verify, "
                       "write, watch, info): Intel HEX, a 32-bit little-endian ELF executable, "
                       "or a raw binary with --address; it is checked whole before anything is "
                       "sent")
            ->type_name("FILE");
    std::string address;
    // Refused without a firmware file. Binds to text, as the numeric address is made only after
    // the whole line has passed.
    CLI::Option* addressOption =
        app.add_option("--address", address,
                       "Where a raw binary's first byte goes, as \"info\" prints addresses "
                       "(0x9D005180; the same with bit 31 clear means the same)")
            ->type_name("ADDR")
            ->check(Check(CheckAddress))
            ->needs(firmwareOption);
    CLI::Option* trustedKeyOption =
        app.add_option("--trusted-key", options.trustedKeys,
                       "Use only firmware signed by this minisign public key; give it again "
                       "for several keys (the built-in firmware is trusted by the build)")
            ->type_name("FILE")
            ->allow_extra_args(false);
    // Both conditions must hold: a signature file is of use only with a firmware file it belongs
    // to and a key to check it against.
    app.add_option("--signature", options.signaturePath,
                   "The firmware file's minisign signature (default: FILE.minisig beside it)")
        ->type_name("SIGFILE")
        ->needs(firmwareOption)
        ->needs(trustedKeyOption);
    CLI::Option* recordOption =
        app.add_option("--record", options.recordPath,
                       "Append one JSON line per finished device to FILE: time, device, "
                       "firmware (source, format, SHA-256, signer, range and CRC), bootloader "
                       "and tool versions, station, outcome, seconds")
            ->type_name("FILE");
    app.add_flag("--json", options.json, "Write every event as one JSON object per line");
    app.add_flag("-q,--quiet", options.quiet, "Print errors only");
    app.add_flag("-v,--trace", options.trace,
                 "Trace every frame sent and chunk received, in hex with a time stamp in ms, "
                 "on standard error");
    CLI::Option* runOption = app.add_flag(
        "--run", options.runAfterWrite,
        "With write or watch: start the application once the device has verified (not after "
        "a failure)");
    // The range includes both ends, so 0 is bad usage and cannot be given to mean "no limit".
    CLI::Option* countOption =
        app.add_option("--count", options.watchCount,
                       "With watch: end once N devices have been written (default: until Ctrl-C)")
            ->type_name("N")
            ->check(CLI::Range(1, 1000000));
    // A name without dashes makes this a positional argument, so the command may stand before or
    // after the options.
    app.add_option("command", options.command, "What to do: " + CommandNames(", "))
        ->required()
        ->check(Check(CheckCommand))
        ->type_name("COMMAND");

    // The tool's own rules throw inside the same block as the parser, so there is one place that
    // prints errors and picks the exit code.
    try {
        // Fills the bound variables and applies the checks, exclusions and needs set up above.
        // Help and version also leave by an exception; app.exit returns 0 for them, which is
        // passed on as success, while every other code becomes EXIT_BAD_INPUT.
        app.parse(argc, argv);
        CheckEachTargetOnce(options.serialPaths, udp);
        const CommandSpec* spec = FindCommand(options.command);
        // An option used as a condition is true when it was given. --all counts as several targets
        // however many devices turn out to be present.
        const bool several = *allFlag || options.serialPaths.size() > 1 || udp.size() > 1;
        // A command with a station entry takes devices as they are plugged in, so --all would add
        // nothing to it.
        if (spec != nullptr && spec->station != nullptr && *allFlag)
            throw CLI::ValidationError("--all", Quoted(options.command) +
                                                    " takes every matching device as it is "
                                                    "plugged in without --all");
        // A watch takes every matching device as it comes, and records each.
        const bool records = spec != nullptr && spec->station != nullptr;
        // A station command is let off the --record half of this rule but not the half on several
        // targets. When both halves are broken, the message names the targets: with --all and
        // --record together it is reported under --all.
        if (spec != nullptr && !TalksToDevice(*spec) && (several || (*recordOption && !records)))
            throw CLI::ValidationError(
                several ? (*allFlag ? "--all" : "--serial/--udp") : "--record",
                Quoted(options.command) +
                    " talks to no device; several targets and --record go with version, "
                    "erase, program, verify, write or run");
        // OPTION_USES would refuse this as well, but with its general wording. Checking here first
        // lets the message point to "run"; the rules for --count and watch below come early for
        // the same reason.
        if (*runOption && options.command != "write" && options.command != "watch")
            throw CLI::ValidationError(
                "--run", "only \"write\" and \"watch\" start the application (after its "
                         "verification); \"run\" starts it alone");
        if (*countOption && options.command != "watch")
            throw CLI::ValidationError("--count", "only \"watch\" counts the devices it writes");
        if (options.command == "watch" && (*serialOption || *udpOption))
            throw CLI::ValidationError(
                "watch", "only USB devices are plugged in: watch takes no --serial or --udp");
        // This and bareSerial are not opposites: "--serial PATH --serial" makes both true, since
        // one occurrence has a path and the other has none.
        const bool portGiven = std::any_of(options.serialPaths.begin(), options.serialPaths.end(),
                                           [](const std::string& path) { return !path.empty(); });
        const bool bareSerial = options.serialPaths.empty() ||
                                std::any_of(options.serialPaths.begin(), options.serialPaths.end(),
                                            [](const std::string& path) { return path.empty(); });
        // bareSerial is also true when no --serial was given at all, so the test of the option
        // itself must stay, or every USB and UDP run would be refused.
        if (*serialOption && options.command != "list" && bareSerial)
            throw CLI::ValidationError("--serial", "needs the PATH of a port; \"ostrel-flash "
                                                   "list --serial\" lists the serial ports");
        if (portGiven && options.command == "list")
            throw CLI::ValidationError(
                "--serial", "\"list --serial\" lists every serial port and takes no PATH");
        // Goes last so that the rules with a more helpful message speak first.
        CheckOptionsUsed(app, options.command);
    } catch (const CLI::ParseError& error) {
        // CLI11 gives its own codes to each kind of error; the tool has one for bad usage.
        return app.exit(error, out, err) == 0 ? 0 : EXIT_BAD_INPUT;
    }

    // The exclusions leave at most one of the two set, so the order of the tests does not matter.
    // With neither, the link is USB HID.
    if (*serialOption)
        options.link = LINK_SERIAL;
    else if (*udpOption)
        options.link = LINK_UDP;
    else
        options.link = LINK_USB_HID;
    // The validators have passed every value, so these parses cannot fail.
    if (*addressOption)
        options.firmwareAddress = ParseFirmwareAddress(address);
    // Converted only when given; otherwise the field keeps the value the options came with. The
    // same holds for the product ID and the rate.
    if (*vidOption)
        ParseUsbId(vid, options.vendorId);
    if (*pidOption)
        ParseUsbId(pid, options.productId);
    if (*baudOption)
        ParseSerialRate(rate, options.baud);
    // The targets keep the order of the command line, which decides which one becomes the first
    // below.
    for (const std::string& text : udp) {
        UdpTarget target;
        ParseUdpTarget(text, target);
        options.udpTargets.push_back(target);
    }
    // The single-target fields repeat the first entry of each list. front() needs an element,
    // hence the tests for empty. After "list --serial" the path is an empty string.
    if (!options.serialPaths.empty())
        options.serialPath = options.serialPaths.front();
    if (!options.udpTargets.empty()) {
        options.udpHost = options.udpTargets.front().host;
        options.udpAddress = options.udpTargets.front().address;
        options.udpPort = options.udpTargets.front().port;
    }
    return std::nullopt;
}

} // namespace ostrel::cli
