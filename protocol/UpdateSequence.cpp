#include "protocol/UpdateSequence.h"

#include <cstdio>

#include "links/SerialLink.h"

static_assert(CSerialLink::BAUD_RATES[DEFAULT_BAUD_INDEX] == DEFAULT_SERIAL_RATE);

std::string BootloaderVersionNumber(const uint8_t* data) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u", static_cast<unsigned>(data[0]),
                  static_cast<unsigned>(data[1]));
    return text;
}

std::string BootloaderVersionText(const uint8_t* data) {
    return "Bootloader Firmware Version: " + BootloaderVersionNumber(data);
}

bool ParseIpv4Address(const char* text, uint8_t (&octets)[4]) {
    if (text == nullptr)
        return false;
    // Parts collect here first, so a text refused at its last part leaves the caller's octets
    // untouched.
    uint8_t parsed[4] = {};
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        if (part != 0 && *at++ != '.')
            return false;
        const char* start = at;
        unsigned value = 0;
        // Stopping after three digits keeps value at 999 or less; in "1234" the 4 is left at the
        // cursor and refused below.
        while (*at >= '0' && *at <= '9' && at - start < 3)
            value = value * 10 + static_cast<unsigned>(*at++ - '0');
        const auto digits = at - start;
        // No digits, a fourth digit, a value past 255 or a leading zero ("01") is refused.
        if (digits == 0 || (*at >= '0' && *at <= '9') || value > 255 ||
            (digits > 1 && *start == '0'))
            return false;
        parsed[part] = static_cast<uint8_t>(value);
    }
    if (*at != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        octets[i] = parsed[i];
    return true;
}
