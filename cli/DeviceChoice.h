#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "links/HidDeviceList.h"

namespace ostrel::cli {

// The USB device the options choose (--device, --serial-number, --location).
HidDeviceChoice UsbChoiceOf(const Options& options);
// The link the options' one target names: the USB device they choose, the --serial port at
// --baud, or the --udp host and port.
LinkTarget TargetOf(const Options& options);

// A string the device reports of itself (serial number, manufacturer, product), in double
// quotes and safe to show on a terminal: a device could carry terminal control sequences in
// them, so control characters (C0, DEL and, in their UTF-8 form, C1) are written as \xNN.
// Other text, UTF-8 and quotes included, is kept as the device gave it.
std::string QuotedDeviceText(std::string_view text);

// "VID=0x1209 PID=0x4F54"
std::string UsbIdsText(uint32_t vendorId, uint32_t productId);
// A device as the messages that choose among devices name it: its path, serial number and
// location ("/dev/hidraw3 (serial number "A1", USB location 1-2.3)").
std::string UsbDeviceText(const HidDeviceInfo& device);
// The line after a chosen device's not-found line: what is present with the IDs instead, or
// that nothing is.
std::string PresentUsbDevicesText(const std::vector<HidDeviceInfo>& present,
                                  const Options& options);
// With several USB devices that the options all allow and no --first: the usage error that
// lists them and says how to choose; empty when at most one matches.
std::string SeveralUsbDevicesProblem(const Options& options);

} // namespace ostrel::cli
