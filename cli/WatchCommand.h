#pragma once
#include "cli/Commands.h"
#include "protocol/LinkCatalog.h"

class MessageTarget;

namespace ostrel::cli {

class Reporter;

// Posted to the watch when a device's write has ended: wParam the Outcome, the device's path as
// the message data. WM_USER + 0x40, clear of the engine's numbers.
inline constexpr uint32_t WM_PLUG_WRITE_ENDED = 0x0440;

// What runs the writes a watch starts: the watch's command (write, with --run when given) on
// one device, several at once, each end posted to the watch as WM_PLUG_WRITE_ENDED. Start
// returns at once.
class PlugFlasher {
public:
    virtual ~PlugFlasher() = default;
    virtual void Start(const HidDeviceInfo& device, const Options& deviceOptions,
                       MessageTarget& ends) = 0;
};

// `ostrel-flash watch`: waits for USB devices with the IDs (and the choice) to be plugged in and
// writes each new one once per plug-in, until --count devices were written or Ctrl-C.
Outcome RunWatch(const CommandSpec& spec, const Options& options, Reporter& reporter);

// The line the watch starts with: what it waits for and how to stop it.
std::string WaitingText(const Options& options);

} // namespace ostrel::cli
