#include "cli/DeviceChoice.h"

#include <cstdio>

#include "cli/Commands.h"

namespace ostrel::cli {

HidDeviceChoice UsbChoiceOf(const Options& options) {
    return HidDeviceChoice{options.devicePath, options.serialNumber, options.location};
}

std::string UsbIdsText(uint32_t vendorId, uint32_t productId) {
    char text[32];
    std::snprintf(text, sizeof text, "VID=0x%04X PID=0x%04X", static_cast<unsigned>(vendorId),
                  static_cast<unsigned>(productId));
    return text;
}

std::string UsbDeviceText(const HidDeviceInfo& device) {
    const std::string serial = device.serialNumber.empty()
                                   ? "no serial number"
                                   : "serial number \"" + device.serialNumber + "\"";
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

std::string SeveralUsbDevicesText(size_t matching, const HidDeviceInfo& taken,
                                  const Options& options) {
    const std::string ids = UsbIdsText(options.vendorId, options.productId);
    const std::string which = UsbChoiceOf(options).Any() ? " are present" : " match the options";
    return std::to_string(matching) + " USB devices with " + ids + which + "; using " +
           UsbDeviceText(taken) +
           "; choose one with --serial-number SN or --location LOC (\"ostrel-flash list\" "
           "shows them)";
}

} // namespace ostrel::cli
