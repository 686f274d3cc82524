#pragma once
#include "cli/Commands.h"

class CAppendFile;
class MessageTarget;

namespace ostrel::cli {

class Reporter;

// `ostrel-flash watch`: waits for USB devices with the IDs (and the choice) to be plugged in and
// writes each new one once per plug-in, several at once, until --count devices were written
// or Ctrl-C; then the runner's summary. Returns the exit code.
int RunWatch(const CommandSpec& spec, const Options& options, Reporter& reporter,
             CAppendFile* record);

// The line the watch starts with: what it waits for and how to stop it.
std::string WaitingText(const Options& options);

} // namespace ostrel::cli
