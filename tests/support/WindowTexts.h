#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace ostrel::test {

// The texts the window writes, spelled out here so that a test compares them with what the
// window shows rather than with the code's own constants.
inline constexpr const char* PLEASE_RESET = "Please reset device and invoke bootloader";
inline constexpr const char* DEVICE_CONNECTED = "Device connected";
inline constexpr const char* VERSION_1_2 = "Bootloader Firmware Version: 1.2";
inline constexpr const char* DEVICE_DISCONNECTED = "Device disconnected";
inline constexpr const char* HEX_LOADED = "Hex file loaded successfully";
inline constexpr const char* FLASH_ERASED = "Flash Erased";
inline constexpr const char* PROGRAMMING_COMPLETED = "Programming completed";
inline constexpr const char* VERIFY_OK = "Verification successfull";
inline constexpr const char* VERIFY_FAILED = "Verification failed";
inline constexpr const char* NO_RESPONSE = "No Response from the device. Operation failed";
inline constexpr const char* RUN_APPLICATION = "\nCommand issued to run application";

// The log box's lines as the user reads them: its text split at CR LF.
inline std::vector<std::string> SplitLogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// "USB Device with VID= 0x... and PID= 0x... is not found".
inline std::string NotFoundText(unsigned vendorId, unsigned productId) {
    char text[96];
    std::snprintf(text, sizeof text, "USB Device with VID= 0x%X and PID= 0x%X is not found",
                  vendorId, productId);
    return text;
}

} // namespace ostrel::test
