// What the UDP link does alike on every system.
#include "links/UdpLink.h"

uint16_t CUdpLink::AcceptedLength(long long received, uint16_t size, bool fromIpv4,
                                  uint32_t senderAddress) const {
    if (received <= 0 || received > size || !fromIpv4 || senderAddress != m_peerAddress)
        return 0;
    return static_cast<uint16_t>(received);
}
