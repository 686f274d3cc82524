// The commands that touch no device: list (what the HID seam enumerates, each device opened
// only to learn whether it may be used; or the serial ports the system knows, none opened) and
// info (what the firmware text holds).
#include "cli/OfflineCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/DeviceChoice.h"
#include "cli/FirmwareSource.h"
#include "cli/Reporter.h"

namespace ostrel::cli {

namespace {

// `digits` is a minimum width, padded with zeros: 0x4D8 with 4 digits gives 0x04D8, while a wider
// value is printed whole. The widths used here, 4 and 8, fit the buffer.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string Access(const HidDeviceEntry& entry) {
    if (entry.accessible)
        return "accessible";
    std::string text = std::string("not accessible: ") + std::strerror(entry.error);
    if (entry.error == EACCES || entry.error == EPERM)
        if (const std::string advice = HidAccessAdvice(); !advice.empty())
            text += ". " + advice;
    return text;
}

} // namespace

Outcome ReportSerialPorts(const std::vector<SerialPortInfo>& ports, Reporter& reporter) {
    if (ports.empty()) {
        reporter.Error(NO_SERIAL_PORT_TEXT);
        return Outcome::no_device;
    }
    std::size_t width = 0;
    for (const SerialPortInfo& port : ports)
        width = std::max(width, port.path.size());
    for (const SerialPortInfo& port : ports) {
        std::string text = port.path + std::string(width - port.path.size(), ' ') + "  ";
        if (port.usb)
            text += UsbIdsText(port.vendorId, port.productId) +
                    "  serial=" + QuotedDeviceText(port.serialNumber) +
                    "  location=" + (port.location.empty() ? "-" : port.location) +
                    "  manufacturer=" + QuotedDeviceText(port.manufacturer) +
                    "  product=" + QuotedDeviceText(port.product);
        else
            text += "not on USB";
        // A port that is not on USB has no IDs: null, never a zero that reads as one.
        const Json vendorId = port.usb ? Json(port.vendorId) : Json();
        const Json productId = port.usb ? Json(port.productId) : Json();
        reporter.Line("serial_port", text,
                      {{"path", port.path},
                       {"usb", port.usb},
                       {"vendor_id", vendorId},
                       {"product_id", productId},
                       {"serial_number", port.serialNumber},
                       {"manufacturer", port.manufacturer},
                       {"product", port.product},
                       {"location", port.location}});
    }
    return Outcome::success;
}

Outcome RunList(const CommandSpec&, const Options& options, Reporter& reporter) {
    if (options.link == LINK_SERIAL)
        return ReportSerialPorts(SystemSerialPorts(), reporter);
    std::vector<HidDeviceEntry> devices =
        ListHidDevices(HidBackendOrSystem(options.hidBackend), options.vendorId, options.productId);
    const HidDeviceChoice choice = UsbChoiceOf(options);
    if (devices.empty()) {
        reporter.Error(HidNotFoundText(options.vendorId, options.productId, choice));
        reporter.Error(NoDeviceAdvice(true));
        return Outcome::no_device;
    }
    // With a choice, the list shows what it allows, and says what is there when that is none.
    std::vector<HidDeviceEntry> chosen;
    for (HidDeviceEntry& device : devices) {
        if (choice.Matches(device))
            chosen.push_back(device);
    }
    if (chosen.empty()) {
        reporter.Error(HidNotFoundText(options.vendorId, options.productId, choice));
        reporter.Error(PresentUsbDevicesText({devices.begin(), devices.end()}, options));
        return Outcome::no_device;
    }
    const std::string ids = UsbIdsText(options.vendorId, options.productId);
    for (const HidDeviceEntry& device : chosen) {
        reporter.Line("device",
                      device.path + "  " + ids +
                          "  serial=" + QuotedDeviceText(device.serialNumber) +
                          "  location=" + (device.location.empty() ? "-" : device.location) +
                          "  manufacturer=" + QuotedDeviceText(device.manufacturer) +
                          "  product=" + QuotedDeviceText(device.product) +
                          "  release=" + Hex(device.releaseNumber, 4) + "  " + Access(device),
                      {{"path", device.path},
                       {"vendor_id", options.vendorId},
                       {"product_id", options.productId},
                       {"serial_number", device.serialNumber},
                       {"manufacturer", device.manufacturer},
                       {"product", device.product},
                       {"release_number", device.releaseNumber},
                       {"location", device.location},
                       {"accessible", device.accessible},
                       {"error", device.accessible ? "" : std::strerror(device.error)}});
    }
    return Outcome::success;
}

Outcome RunInfo(const CommandSpec&, const Options& options, Reporter& reporter) {
    FirmwareText firmware;
    if (const Outcome outcome = PrepareFirmware(options, reporter, firmware);
        outcome != Outcome::success)
        return outcome;
    const HexSummary& s = firmware.summary;
    const uint32_t end = s.start + s.length;
    const FirmwareIdentity& id = firmware.identity;

    std::string format;
    switch (id.format) {
    case FirmwareFormat::hex:
        format = "Intel HEX";
        break;
    case FirmwareFormat::elf:
        format = "ELF executable, as Intel HEX records:";
        break;
    case FirmwareFormat::bin:
        format = "raw binary from " + Hex(*options.firmwareAddress, 8) + ", as Intel HEX records:";
        break;
    case FirmwareFormat::built_in:
        format = "Intel HEX, built into the tool";
        break;
    }
    std::string signature;
    if (id.format == FirmwareFormat::built_in)
        signature = "none needed: the built-in firmware is trusted by the build";
    else if (!id.signedBy.empty())
        signature = "good, by key " + id.signedBy + "\nTrusted comment:    " + id.trustedComment;
    else if (!firmware.uncheckedSignature.empty())
        signature = firmware.uncheckedSignature + ", not checked: no --trusted-key given";
    else
        signature = "none";

    // The lines are the text; the JSON object carries the same figures as numbers.
    const std::string text =
        "Firmware:           " + firmware.name + " (" + std::to_string(firmware.fileSize) +
        " bytes)\n" + "Format:             " + format + "\n" + "SHA-256:            " + id.sha256 +
        "\n" + "Signature:          " + signature + "\n" +
        "Lines:              " + std::to_string(s.lines) + "\n" +
        "Records:            " + std::to_string(s.records) + " (" +
        std::to_string(s.recordsByType[0]) + " data, " + std::to_string(s.recordsByType[4]) +
        " extended linear address, " + std::to_string(s.recordsByType[2]) +
        " extended segment address, " + std::to_string(s.recordsByType[1]) + " end of file)\n" +
        "Data bytes:         " + std::to_string(s.dataBytes) + "\n" +
        "Program frames:     " + std::to_string(s.frames) + "\n" +
        "Verification range: " + Hex(s.start, 8) + " to " + Hex(end, 8) + " (" +
        std::to_string(s.length) + " bytes)\n" + "CRC:                " + Hex(s.crc, 4);
    reporter.Line("info", text,
                  {{"source", firmware.name},
                   {"size", firmware.fileSize},
                   {"format", FirmwareFormatName(id.format)},
                   {"sha256", id.sha256},
                   {"signed", !id.signedBy.empty()},
                   {"signed_by", id.signedBy},
                   {"trusted_comment", id.trustedComment},
                   {"lines", s.lines},
                   {"records", s.records},
                   {"data_records", s.recordsByType[0]},
                   {"data_bytes", s.dataBytes},
                   {"frames", s.frames},
                   {"verify_start", s.start},
                   {"verify_length", s.length},
                   {"crc", s.crc}});
    return Outcome::success;
}

} // namespace ostrel::cli
