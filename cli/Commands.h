#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/CommandLine.h"
#include "protocol/UpdateSequence.h"
#include "runner/Outcome.h"

class CAppendFile;

namespace ostrel::cli {

class Reporter;

using runner::Outcome;

inline constexpr int EXIT_SUCCESS_CODE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_BAD_INPUT = 2;
inline constexpr int EXIT_NO_LINK = 3;
// An interrupted run exits with the status of a program that its signal ended (128 + 2 for
// Ctrl-C on POSIX); this is the one a result reports when the system's is not known.
inline constexpr int EXIT_INTERRUPTED = 130;

int ExitCodeOf(Outcome outcome);
std::string_view NameOf(Outcome outcome);

struct CommandSpec;
using CommandRunner = Outcome (*)(const CommandSpec& spec, const Options& options,
                                  Reporter& reporter);

struct CommandSpec {
    std::string_view name;
    std::string_view summary; // one line for --help
    bool usesFirmware;        // reads the firmware text (the built-in one or --hex FILE)
    CommandRunner run;
    // For the commands that connect: the requests that follow the version answer, in order;
    // each one's response stages the next.
    std::span<const LoaderRequest> requests;
    // A command over devices that come and go (watch) runs in place of `run` and, as a run
    // over several devices does, writes its own result and returns the exit code. Given the
    // record file when --record names one.
    int (*station)(const CommandSpec& spec, const Options& options, Reporter& reporter,
                   CAppendFile* record) = nullptr;
};

// The requests a device command runs after the version answer: its own, or for write --run the
// whole update and then the start of the application.
std::span<const LoaderRequest> PlanOf(const CommandSpec& spec, const Options& options);

// The command opens a link and talks to a device (every command but list and info).
bool TalksToDevice(const CommandSpec& spec);

// The table of commands, in the order --help lists them.
std::span<const CommandSpec> CommandTable();
const CommandSpec* FindCommand(std::string_view name);

// The line after "USB Device ... is not found": what to check. `list` leaves out the advice to
// run itself.
std::string NoDeviceAdvice(bool fromList);

// Runs the chosen command, reports its result and returns the process's exit code.
int RunCommand(const Options& options, Reporter& reporter);

} // namespace ostrel::cli
