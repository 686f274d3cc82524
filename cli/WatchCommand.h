#pragma once
#include "cli/Commands.h"

class CAppendFile;
class MessageTarget;

namespace ostrel::cli {

class Reporter;

// Posted to the watch when a device's write has ended: wParam the Outcome, the device's path as
// the message data. WM_USER + 0x40, clear of the engine's numbers.
inline constexpr uint32_t WM_PLUG_WRITE_ENDED = 0x0440;

// `ostrel-flash watch`: waits for USB devices with the IDs (and the choice) to be plugged in and
// writes each new one once per plug-in, several at once, until --count devices were written
// or Ctrl-C; then the runner's summary. Returns the exit code.
int RunWatch(const CommandSpec& spec, const Options& options, Reporter& reporter,
             CAppendFile* record);

// The line the watch starts with: what it waits for and how to stop it.
std::string WaitingText(const Options& options);

} // namespace ostrel::cli
