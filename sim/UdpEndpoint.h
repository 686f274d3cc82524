#pragma once

#include "sim/Device.h"
#include "sim/EventLoop.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sim {

// The device on a UDP socket: each datagram is fed to the device as it came, and each
// transmission goes back as one datagram to the sender of the request that caused it.
class UdpEndpoint {
public:
    // Binds `ipv4:port` (port 0: the system picks one). Throws std::invalid_argument for an
    // address that is not dotted IPv4, std::system_error when the socket cannot be bound.
    explicit UdpEndpoint(Device& device, const std::string& ipv4 = "127.0.0.1",
                         std::uint16_t port = 0);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; } // the bound port, also when 0 was asked

private:
    void OnReadable();

    Device& m_device;
    int m_socket = -1;
    std::string m_address;
    std::uint16_t m_port = 0;
    std::vector<std::uint8_t> m_buffer;
    // The wall clock's lead over the device's clock, in ns, read when the socket was last found
    // empty: a datagram read later was stamped after it (see ArrivalTime).
    std::int64_t m_wallLead = 0;
    EventLoop m_loop; // last: stopped before the rest goes
};

} // namespace ostrel::sim
