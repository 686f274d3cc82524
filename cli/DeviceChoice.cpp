/*
 * Turns the parsed options into link targets, and found USB devices into the text of messages.
 * UsbChoiceOf is the base of both target makers, and UsbDeviceText the one form in which the
 * messages here name a device. Nothing here opens a link or keeps state; SeveralUsbDevicesProblem
 * alone looks for devices itself, while PresentUsbDevicesText is given what was found.
 */
#include "cli/DeviceChoice.h"

#include <cstdio>
#include <utility>

#include "cli/Commands.h"
#include "links/HidBackend.h"
#include "links/HidDeviceList.h"

namespace ostrel::cli {

HidDeviceChoice UsbChoiceOf(const Options& options) {
    return HidDeviceChoice{options.devicePath, options.serialNumber, options.location};
}

DeviceTarget TargetOf(const Options& options) {
    DeviceTarget target;
    switch (options.link) {
    case LINK_SERIAL:
        target.link = LinkTarget::SerialPath(options.serialPath, SerialRateIndex(options.baud));
        break;
    case LINK_UDP:
        target.link = LinkTarget::Udp(options.udpAddress, options.udpPort);
        target.udpHost = options.udpHost;
        break;
    // Any link other than serial and UDP is taken as USB.
    default:
        target.link = LinkTarget::Usb(options.vendorId, options.productId, UsbChoiceOf(options));
        break;
    }
    return target;
}

DeviceTarget UsbTargetOf(const Options& options, const HidDeviceInfo& device) {
    HidDeviceChoice choice = UsbChoiceOf(options);
    // The found path takes the place of any path in the options; their serial number and location
    // stay in the choice.
    choice.path = device.path;
    DeviceTarget target;
    target.link = LinkTarget::Usb(options.vendorId, options.productId, std::move(choice));
    target.name = device.path;
    return target;
}

std::string QuotedDeviceText(std::string_view text) {
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F in UTF-8: 0xC2 then 0x80 to 0x9F; a terminal may take U+009B as CSI.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (byte < 0x20 || byte == 0x7F || c1) {
            // For C1 the second byte is the value, and the step of `i` consumes it: C2 9B becomes
            // \x9B, while C2 A9 (A9 & E0 is A0) passes through unchanged.
            const unsigned value = c1 ? static_cast<unsigned char>(text[++i]) : byte;
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", value);
            quoted += escape;
        } else {
            quoted += static_cast<char>(byte);
        }
    }
    return quoted + "\"";
}

std::string UsbIdsText(uint32_t vendorId, uint32_t productId) {
    // Two full 32-bit values still fit: 6 + 8 + 7 + 8 characters and the terminator make 30. The 4
    // in the format is a minimum width and cuts nothing.
    char text[32];
    std::snprintf(text, sizeof text, "VID=0x%04X PID=0x%04X", static_cast<unsigned>(vendorId),
                  static_cast<unsigned>(productId));
    return text;
}

std::string UsbDeviceText(const HidDeviceInfo& device) {
    const std::string serial = device.serialNumber.empty()
                                   ? "no serial number"
                                   : "serial number " + QuotedDeviceText(device.serialNumber);
    const std::string location =
        device.location.empty() ? "no USB location" : "USB location " + device.location;
    return device.path + " (" + serial + ", " + location + ")";
}

std::string PresentUsbDevicesText(const std::vector<HidDeviceInfo>& present,
                                  const Options& options) {
    const std::string ids = UsbIdsText(options.vendorId, options.productId);
    if (present.empty())
        return "no device with " + ids + " is present; " + NoDeviceAdvice(true);
    std::string text = "present with " + ids + ":";
    for (size_t i = 0; i < present.size(); ++i)
        text += (i == 0 ? " " : "; ") + UsbDeviceText(present[i]);
    return text;
}

std::string SeveralUsbDevicesProblem(const LinkTarget& target, bool first, HidBackend* backend) {
    // Returns before the search, so other links and --first cost no listing of devices.
    if (target.type != LINK_USB_HID || first)
        return "";
    const HidDeviceChoice& choice = target.usbChoice;
    std::vector<HidDeviceInfo> matching;
    for (const HidDeviceInfo& device :
         FindHidDevices(HidBackendOrSystem(backend), target.vendorId, target.productId)) {
        if (choice.Matches(device))
            matching.push_back(device);
    }
    // None at all is no problem of choice either, so it gives an empty text just as a single match
    // does.
    if (matching.size() < 2)
        return "";
    const std::string ids = UsbIdsText(target.vendorId, target.productId);
    std::string text = std::to_string(matching.size()) + " USB devices with " + ids +
                       (choice.Any() ? " are present" : " match the options") +
                       "; choose one with --device PATH, --serial-number SN or --location LOC, "
                       "all of them with --all, or the first with --first:";
    for (size_t i = 0; i < matching.size(); ++i)
        text += (i == 0 ? " " : "; ") + UsbDeviceText(matching[i]);
    return text;
}

} // namespace ostrel::cli
