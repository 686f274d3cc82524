#include "cli/Commands.h"

#include <exception>
#include <iterator>

#include "cli/DeviceChoice.h"
#include "cli/DeviceCommand.h"
#include "cli/DeviceRunner.h"
#include "cli/OfflineCommands.h"
#include "cli/Reporter.h"
#include "cli/WatchCommand.h"
#include "platform/AppendFile.h"
#include "platform/Interrupt.h"
#include "protocol/LoaderEngine.h"

namespace ostrel::cli {

namespace {

// The window's steps, with its tries and waits: Write Hex File programs with 500 ms a frame,
// the Program button alone with 5000 ms.
constexpr LoaderRequest ERASE_REQUESTS[] = {RequestOf(UpdateStep::Erase)};
constexpr LoaderRequest PROGRAM_REQUESTS[] = {RequestOf(UpdateStep::Program)};
constexpr LoaderRequest VERIFY_REQUESTS[] = {RequestOf(UpdateStep::Verify)};
constexpr LoaderRequest RUN_REQUESTS[] = {RequestOf(UpdateStep::RunApplication)};
// A failed verification ends the plan, so the application starts only on a verified device.
constexpr LoaderRequest WRITE_AND_RUN_REQUESTS[] = {
    WRITE_SEQUENCE[0], WRITE_SEQUENCE[1], WRITE_SEQUENCE[2], RequestOf(UpdateStep::RunApplication)};
static_assert(std::size(WRITE_SEQUENCE) == 3);

constexpr CommandSpec COMMANDS[] = {
    {"version", "connect and print the bootloader's version", false, RunDeviceCommand, {}},
    {"erase", "erase the application flash", false, RunDeviceCommand, ERASE_REQUESTS},
    {"program", "program the firmware (3 tries of 5000 ms a frame), no verify", true,
     RunDeviceCommand, PROGRAM_REQUESTS},
    {"verify", "compare the device's CRC of the firmware's range with the tool's", true,
     RunDeviceCommand, VERIFY_REQUESTS},
    {"write", "erase, program and verify: the whole update", true, RunDeviceCommand,
     WRITE_SEQUENCE},
    {"run", "start the application", false, RunDeviceCommand, RUN_REQUESTS},
    {"watch",
     "write every USB device with the IDs as it is plugged in, once per plug-in",
     true,
     nullptr,
     {},
     RunWatch},
    {"list",
     "list the USB HID devices with the IDs, or with --serial the serial ports",
     false,
     RunList,
     {}},
    {"info",
     "show the firmware's lines, records, frames, verification range and CRC",
     true,
     RunInfo,
     {}},
};

// A program acknowledgement carries no frame number, so the copy of an earlier one can stand
// in for the answer to a frame the device never took: only the device's CRC shows what it holds.
constexpr const char* NOT_VERIFIED_WARNING =
    "the programmed firmware was not verified (an acknowledgement does not name the frame it "
    "answers, so a lost frame can go unnoticed); run the same command with \"verify\" in place "
    "of \"program\" to check the device, or use \"write\", which verifies";

bool ProgramsWithoutVerifying(const CommandSpec& spec) {
    bool programs = false;
    for (const LoaderRequest& request : spec.requests) {
        if (request.command == CMD_VERIFY)
            return false;
        programs = programs || request.command == CMD_PROGRAM;
    }
    return programs;
}

} // namespace

int ExitCodeOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::success:
        return EXIT_SUCCESS_CODE;
    case Outcome::no_response:
    case Outcome::verification_failed:
        return EXIT_FAILED;
    case Outcome::bad_usage:
    case Outcome::bad_input:
        return EXIT_BAD_INPUT;
    case Outcome::no_device:
    case Outcome::not_accessible:
    case Outcome::no_link:
    case Outcome::device_removed:
        return EXIT_NO_LINK;
    case Outcome::interrupted:
        return EXIT_INTERRUPTED;
    }
    return EXIT_FAILED;
}

std::string_view NameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::success:
        return "success";
    case Outcome::no_response:
        return "no_response";
    case Outcome::verification_failed:
        return "verification_failed";
    case Outcome::bad_usage:
        return "bad_usage";
    case Outcome::bad_input:
        return "bad_input";
    case Outcome::no_device:
        return "no_device";
    case Outcome::not_accessible:
        return "not_accessible";
    case Outcome::no_link:
        return "no_link";
    case Outcome::device_removed:
        return "device_removed";
    case Outcome::interrupted:
        return "interrupted";
    }
    return "unknown";
}

std::string NoDeviceAdvice(bool fromList) {
    std::string text = "check the USB cable, that the device is powered and in its bootloader, "
                       "and that --vid and --pid give its IDs if they are not the build's";
    if (!fromList)
        text += "; \"ostrel-flash list\" shows the devices present with the IDs";
    return text;
}

std::span<const LoaderRequest> PlanOf(const CommandSpec& spec, const Options& options) {
    if (options.runAfterWrite && spec.requests.data() == WRITE_SEQUENCE)
        return WRITE_AND_RUN_REQUESTS;
    return spec.requests;
}

bool TalksToDevice(const CommandSpec& spec) {
    return spec.run == RunDeviceCommand;
}

std::span<const CommandSpec> CommandTable() {
    return COMMANDS;
}

// Matches the whole name, case included, and returns nullptr for anything else. The pointer refers
// to the constant table, so the caller must not free it.
const CommandSpec* FindCommand(std::string_view name) {
    for (const CommandSpec& spec : COMMANDS) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

int RunCommand(const Options& options, Reporter& reporter) {
    const CommandSpec* spec = FindCommand(options.command);
    if (spec == nullptr) {
        reporter.Error("unknown command \"" + options.command + "\"");
        reporter.Result(options.command, Outcome::bad_usage);
        return ExitCodeOf(Outcome::bad_usage);
    }
    // The record file is opened before anything else happens: a station must not flash
    // devices that it then cannot record.
    CAppendFile record;
    if (!options.recordPath.empty()) {
        if (const std::string problem = OpenRecord(options.recordPath, record); !problem.empty()) {
            reporter.Error(problem);
            reporter.Result(spec->name, Outcome::bad_usage);
            return ExitCodeOf(Outcome::bad_usage);
        }
    }
    if (spec->station != nullptr)
        return spec->station(*spec, options, reporter, record.IsOpen() ? &record : nullptr);
    if (options.all || options.serialPaths.size() > 1 || options.udpTargets.size() > 1)
        return RunMany(*spec, options, reporter, record.IsOpen() ? &record : nullptr);
    Outcome outcome = Outcome::no_link;
    Json fields = Json::object();
    try {
        if (TalksToDevice(*spec)) {
            const DeviceEnd end = RunOneDevice(*spec, options, TargetOf(options), reporter);
            outcome = end.outcome;
            fields = EndFields(end);
            if (record.IsOpen())
                AppendRecord(record, spec->name, end, reporter);
            // Asked for the version alone, a script gets just that.
            if (outcome == Outcome::success && spec->name == "version")
                reporter.Answer(end.bootloaderVersion);
        } else {
            outcome = spec->run(*spec, options, reporter);
        }
    } catch (const std::exception& error) {
        // Only memory exhaustion and the like get here; the run still ends with a report.
        reporter.Error(std::string("internal error: ") + error.what());
    }
    if (outcome == Outcome::success && ProgramsWithoutVerifying(*spec))
        reporter.Warning(NOT_VERIFIED_WARNING);
    if (const int status = InterruptExitStatus(); outcome == Outcome::interrupted && status != 0)
        fields["exit_code"] = status;
    reporter.Result(spec->name, outcome, fields);
    return fields.contains("exit_code") ? fields["exit_code"].get<int>() : ExitCodeOf(outcome);
}

} // namespace ostrel::cli
