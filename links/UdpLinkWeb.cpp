// The UDP link in the browser: a page cannot send datagrams, so the link never opens and the
// engine, which the page runs over USB HID only, leaves it alone.
#include <cerrno>

#include "links/UdpLink.h"

CUdpLink::~CUdpLink() = default;

int CUdpLink::Open(int /*port*/, uint32_t /*address*/) {
    SetOpenResult(LinkOpenStatus::system_error, ENOSYS);
    return 0;
}

int CUdpLink::Write(const uint8_t* /*data*/, uint16_t /*length*/) {
    return 0;
}

uint16_t CUdpLink::Read(uint8_t* /*buffer*/, uint16_t /*size*/) {
    return 0;
}

void CUdpLink::Close() {}
