#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "links/HidDeviceList.h"

namespace ostrel::cli {

// One device a command runs on: the link to it and what differs from one device to the next.
// What every device shares (the firmware, the trace, JSON, the record...) stays in the
// Options, given once to whatever runs the devices.
struct DeviceTarget {
    LinkTarget link;
    // A UDP target's host as the user gave it, which names the target; the link has its address.
    std::string udpHost;
    // What the device's lines carry and what the user would give to reach that one device
    // again (IdentityOf in cli/DeviceRunner.h). Empty for the run on one device, which is named
    // by the device it opened.
    std::string name;
    // How many interrupts (Ctrl-C) stop the device's run. `watch` lets the devices being
    // written finish after the first and stops them at the second.
    int interruptsToStop = 1;
};

// The USB device the options choose (--device, --serial-number, --location).
HidDeviceChoice UsbChoiceOf(const Options& options);
// The options' one target: the USB device they choose, the --serial port at --baud, or the
// --udp host and port; unnamed.
DeviceTarget TargetOf(const Options& options);
// Exactly the USB device found at `device.path`, as the options' choice allows it; named by
// that path, which stays unique while the device is plugged in.
DeviceTarget UsbTargetOf(const Options& options, const HidDeviceInfo& device);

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
// With several USB devices that the target allows and no --first (`first`): the usage error
// that lists them and says how to choose; empty when at most one matches or the target is not
// a USB device. `backend` as Options::hidBackend.
std::string SeveralUsbDevicesProblem(const LinkTarget& target, bool first, HidBackend* backend);

} // namespace ostrel::cli
