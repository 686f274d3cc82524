#pragma once
#include <vector>

#include "cli/Commands.h"
#include "links/SerialPortList.h"

namespace ostrel::cli {

// list: the present HID devices with the chosen IDs (and, when given, the chosen device), each
// with its path, serial number, location, strings, release and whether it can be opened;
// no_device (with the USB link's not-found text) when there is none.
// With --serial: the serial ports present instead (see ReportSerialPorts).
Outcome RunList(const CommandSpec& spec, const Options& options, Reporter& reporter);

// What "list --serial" says when the system knows no serial port.
inline constexpr const char* NO_SERIAL_PORT_TEXT = "no serial port is present";

// The serial ports, one line (or JSON object) each, their paths in one column so that what
// follows lines up: for a USB adapter its IDs, serial number, location and strings, else
// "not on USB". no_device, with a line that says so, when there is none.
Outcome ReportSerialPorts(const std::vector<SerialPortInfo>& ports, Reporter& reporter);

// info: the firmware's lines, records, frames, verification range and CRC, from the checked
// text, without touching a device.
Outcome RunInfo(const CommandSpec& spec, const Options& options, Reporter& reporter);

} // namespace ostrel::cli
