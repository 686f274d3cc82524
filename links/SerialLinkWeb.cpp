// The serial link in the browser: a page reaches no serial port this way, so the link never
// opens and the engine, which the page runs over USB HID only, leaves it alone.
#include <cerrno>

#include "links/SerialLink.h"

const char* const CSerialLink::EXAMPLE_PORT = "";
const char* const CSerialLink::PORT_NAME_FORMAT = "COM%d";
const int CSerialLink::FIRST_PORT_NUMBER = 1;
const char* const CSerialLink::PORT_EXAMPLES = "";

void CSerialLink::OpenPath(const char* /*path*/, int /*baudIndex*/) {
    SetOpenResult(LinkOpenStatus::system_error, ENOSYS);
}

int CSerialLink::Write(const uint8_t* /*data*/, uint16_t /*length*/) {
    return 0;
}

uint16_t CSerialLink::Read(uint8_t* /*buffer*/, uint16_t /*size*/) {
    return 0;
}

void CSerialLink::Close() {}
