/*
 * Turns the simulator's command line into a SimConfig. CLI11 writes some options straight into the
 * config and the rest into local variables, which are converted after the parse: address and
 * version text into numbers, fault options into entries of the fault plan, times into chrono
 * durations. The helpers report bad text with the same exception family as CLI11 itself, so one
 * handler prints the message and picks the exit code. Since fields are filled along the way, a
 * config is complete only when the result is -1.
 */
#include "sim/SimOptions.h"

#include <CLI/CLI.hpp>

#include <array>
#include <string_view>
#include <vector>

namespace ostrel::sim {

namespace {

// Ties a command's name on the command line to the code that fault entries carry. ParseCommand
// builds the numeric spelling from a single digit, so a code above 9 would need a change there.
struct CommandName {
    std::string_view name;
    std::uint8_t code;
};

constexpr std::array<CommandName, 5> COMMAND_NAMES{{
    {"version", 1},
    {"erase", 2},
    {"program", 3},
    {"verify", 4},
    {"run", 5},
}};

// Accepts the exact name or its digit: "program" and "3" both give 3, while "Program" and "03" are
// refused.
std::uint8_t ParseCommand(const std::string& text) {
    for (const auto& entry : COMMAND_NAMES) {
        if (text == entry.name || text == std::string(1, static_cast<char>('0' + entry.code))) {
            return entry.code;
        }
    }
    throw CLI::ValidationError("command", "unknown command '" + text +
                                              "' (version, erase, program, verify, run or 1..5)");
}

std::uint32_t ParseCount(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        // Base 10 is fixed, so "010" is ten and "0x10" stops after the 0 and is refused below.
        value = std::stoul(text, &used, 10);
    } catch (const std::exception&) {
        // Text without digits and values too large for unsigned long both end up here; 0 sends
        // them to the common error below.
        used = 0;
    }
    // The whole text must be used: "12x" stops at 2 of 3 characters and fails. The upper limit
    // matters where unsigned long has 64 bits: without it 4294967296 would be cut to 0 by the
    // cast.
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFul) {
        throw CLI::ValidationError(what, "not a number: '" + text + "'");
    }
    return static_cast<std::uint32_t>(value);
}

void ParseUdp(const std::string& text, SimConfig& config) {
    // The last colon separates the port, so an address may itself contain colons: "::1:5000"
    // splits into "::1" and 5000. The address text is not checked here.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw CLI::ValidationError("--udp", "expected ADDRESS:PORT, got '" + text + "'");
    }
    const std::uint32_t port = ParseCount(text.substr(colon + 1), "--udp");
    if (port > 65535) {
        throw CLI::ValidationError("--udp", "port out of range: " + std::to_string(port));
    }
    config.udpAddress = text.substr(0, colon);
    config.udpPort = static_cast<std::uint16_t>(port);
}

void ParseVersion(const std::string& text, SimConfig& config) {
    // The first dot splits the parts, so "1.10" has minor 10, and "1.2.3" fails because "2.3" is
    // not a whole number. Without a dot, substr takes the entire text as the major part and the
    // minor is 0.
    const auto dot = text.find('.');
    const std::uint32_t major = ParseCount(text.substr(0, dot), "--bootloader-version");
    const std::uint32_t minor =
        dot == std::string::npos ? 0 : ParseCount(text.substr(dot + 1), "--bootloader-version");
    if (major > 255 || minor > 255) {
        throw CLI::ValidationError("--bootloader-version", "each part must be 0 to 255");
    }
    config.device.versionMajor = static_cast<std::uint8_t>(major);
    config.device.versionMinor = static_cast<std::uint8_t>(minor);
}

} // namespace

int ParseOptions(int argc, char** argv, SimConfig& config) {
    CLI::App app{"Simulated Ostrel bootloader. Answers the version, erase, program, verify and "
                 "run-application requests from its own flash model over UDP or a "
                 "pseudo-terminal, with optional fault injection and a timing model. Runs until "
                 "SIGINT or SIGTERM.",
                 "ostrel-sim"};
    app.set_version_flag("--version", std::string("ostrel-sim ") + OSTREL_VERSION);
    app.footer("Exit status: 0 after SIGINT or SIGTERM (or --help, --version); 2 for bad usage; "
               "1 when --dump-flash cannot write its file; 3 when the socket or pseudo-terminal "
               "cannot be opened.");

    // CLI11 keeps references to the variables bound below and fills them during the parse, so they
    // must live at least until app.parse() returns.
    std::string udp;
    bool pty = false;
    auto* link = app.add_option_group("link", "Where the device listens (exactly one)");
    link->add_option("--udp", udp,
                     "Listen on UDP ADDRESS:PORT (PORT 0: the system picks one); prints "
                     "'listening on udp ADDRESS:PORT'");
    link->add_flag("--pty", pty,
                   "Open a pseudo-terminal and print its slave path as the first line");
    link->require_option(1);

    // The default takes the same path as a given value: ParseVersion replaces the version in
    // config.device with 1 and 2 when the option is absent.
    std::string version = "1.2";
    app.add_option("--bootloader-version", version, "Version the device reports, MAJOR.MINOR")
        ->capture_default_str();
    app.add_flag("--ack-run", config.device.acknowledgeRun,
                 "Answer the run-application request with 05 (by default it is not answered)");

    std::vector<std::string> dropReplies;
    std::uint32_t dropProgramFrame = 0;
    bool silent = false;
    std::uint32_t delayMs = 0;
    std::uint32_t noise = 0;
    bool badCrc = false;
    std::uint32_t corruptOffset = 0;
    std::uint32_t stopAfter = 0;
    std::string faultCommand;
    auto* faults = app.add_option_group("faults", "Fault injection");
    faults->add_option("--drop-replies", dropReplies,
                       "CMD:N - lose the first N replies to CMD (version, erase, program, verify, "
                       "run or 1..5); may be repeated");
    faults->add_option("--drop-program-frame", dropProgramFrame,
                       "K - lose the reply to the K-th program frame (1-based)");
    faults->add_flag("--silent", silent, "Act on no frame and answer none");
    faults->add_option("--delay", delayMs, "MS - send every reply MS milliseconds later");
    faults->add_option("--noise", noise, "N - send N noise bytes before every reply");
    faults->add_flag("--bad-crc", badCrc,
                     "Send every reply first with a wrong CRC, then correctly");
    // The option object is kept because 0 is a valid offset: only its count tells "not given" from
    // "offset 0".
    auto* corrupt = faults->add_option(
        "--corrupt-verify", corruptOffset,
        "OFFSET - before the first verify answer, invert the flash byte at OFFSET into the "
        "requested range (clamped to its last byte)");
    faults->add_option("--stop-after", stopAfter,
                       "K - act on and answer the first K valid frames, then nothing");
    faults->add_option("--fault-command", faultCommand,
                       "CMD - apply --delay, --noise and --bad-crc to replies to CMD only");

    std::string pace;
    std::uint32_t eraseMs = 500;
    std::uint32_t programFrameUs = 1000;
    auto* timing = app.add_option_group("timing", "Timing model (off unless --timing)");
    timing->add_flag("--timing", config.timing.enabled,
                     "Delay replies by the modelled link and device times");
    // Left empty by default, as the fallback depends on --pty and is known only after the parse.
    timing
        ->add_option("--pace", pace,
                     "Link pacing: udp (none), serial (10 bits a byte at --baud) or usb (one "
                     "64-byte report per ms each way); default serial with --pty, udp with "
                     "--udp")
        ->check(CLI::IsMember({"udp", "serial", "usb"}));
    // The lower limit keeps out 0, which LinkTransferTime would treat as a serial link that takes
    // no time.
    timing->add_option("--baud", config.timing.baud, "Serial rate for pacing")
        ->capture_default_str()
        ->check(CLI::Range(1u, 10'000'000u));
    timing->add_option("--erase-ms", eraseMs, "Time the erase takes")->capture_default_str();
    timing->add_option("--program-frame-us", programFrameUs, "Time programming one frame takes")
        ->capture_default_str();

    app.add_flag("-v,--verbose", config.verbose,
                 "Print every frame received and sent, with milliseconds since start");
    app.add_option("--dump-flash", config.dumpFlashPath,
                   "FILE - on SIGINT or SIGTERM, write the program flash (0x9D000000, 5 MiB) to "
                   "FILE as raw bytes before exiting");

    // The conversions belong inside the try: ValidationError derives from ParseError, so a bad
    // port or command name ends like any other usage error.
    try {
        app.parse(argc, argv);
        config.usePty = pty;
        // The link group requires exactly one option, so without --pty the address comes from
        // --udp.
        if (!pty) {
            ParseUdp(udp, config);
        }
        ParseVersion(version, config);

        // No command has code 0, so it can stand for "no command chosen". A wrong name is refused
        // even when none of the faults it would limit is requested.
        const std::uint8_t only = faultCommand.empty() ? 0 : ParseCommand(faultCommand);
        for (const auto& entry : dropReplies) {
            const auto colon = entry.find(':');
            if (colon == std::string::npos) {
                throw CLI::ValidationError("--drop-replies", "expected CMD:N, got '" + entry + "'");
            }
            // "verify:2" becomes amount 2 for command 4. Braced initialisers run left to right, so
            // when both halves are bad the number is the one reported.
            config.faults.push_back({FaultKind::drop_replies,
                                     ParseCount(entry.substr(colon + 1), "--drop-replies"),
                                     ParseCommand(entry.substr(0, colon))});
        }
        // Frames count from 1, so 0 can mean that the option was not given; an explicit 0 adds no
        // fault either.
        if (dropProgramFrame > 0) {
            config.faults.push_back({FaultKind::drop_program_frame, dropProgramFrame, 0});
        }
        if (silent) {
            config.faults.push_back({FaultKind::silent, 0, 0});
        }
        if (delayMs > 0) {
            config.faults.push_back({FaultKind::delay_replies, delayMs, only});
        }
        if (noise > 0) {
            config.faults.push_back({FaultKind::noise_before_reply, noise, only});
        }
        if (badCrc) {
            config.faults.push_back({FaultKind::bad_crc_before_reply, 0, only});
        }
        // Tests the count rather than the value, so that offset 0 still adds the fault.
        if (corrupt->count() > 0) {
            config.faults.push_back({FaultKind::corrupt_before_verify, corruptOffset, 0});
        }
        if (stopAfter > 0) {
            config.faults.push_back({FaultKind::stop_after_frame, stopAfter, 0});
        }

        if (pace.empty()) {
            pace = pty ? "serial" : "udp";
        }
        // IsMember has limited a given pace to the three names, so the last branch stands for udp
        // alone.
        config.timing.link = pace == "usb"      ? LinkKind::usb_hid
                             : pace == "serial" ? LinkKind::serial
                                                : LinkKind::udp;
        // Both durations end up in microseconds: the default 500 ms is stored as 500000. They are
        // set even without --timing, which controls only the enabled flag.
        config.timing.eraseTime = std::chrono::milliseconds(eraseMs);
        config.timing.programFrameTime = std::chrono::microseconds(programFrameUs);
    } catch (const CLI::ParseError& error) {
        // exit() prints the help, version or error text and returns 0 for the first two. CLI11's
        // various non-zero codes are all reduced to 2.
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
    }
    return -1;
}

} // namespace ostrel::sim
