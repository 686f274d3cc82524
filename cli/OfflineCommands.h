#pragma once
#include "cli/Commands.h"

namespace ostrel::cli {

// list: the present HID devices with the chosen IDs (and, when given, the chosen device), each
// with its path, serial number, location, strings, release and whether it can be opened;
// no_device (with the USB link's not-found text) when there is none.
Outcome RunList(const CommandSpec& spec, const Options& options, Reporter& reporter);

// info: the firmware's lines, records, frames, verification range and CRC, from the checked
// text, without touching a device.
Outcome RunInfo(const CommandSpec& spec, const Options& options, Reporter& reporter);

} // namespace ostrel::cli
