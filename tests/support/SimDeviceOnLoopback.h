#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "sim/Device.h"
#include "tests/support/Loopback.h"

namespace ostrel::test {

// The simulated device answering on a loopback UDP port, from a thread of its own: each
// datagram goes to the device as it came, each transmission back to the sender of the request
// that caused it, at its due time.
class SimUdpDevice {
public:
    explicit SimUdpDevice(sim::Device& device);
    ~SimUdpDevice();
    SimUdpDevice(const SimUdpDevice&) = delete;
    SimUdpDevice& operator=(const SimUdpDevice&) = delete;

    uint16_t Port() const { return m_socket.Port(); }

private:
    sim::Device& m_device;
    UdpSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread; // last: started once the rest is there
};

// The simulated device on the far side of a pseudo-terminal (see SerialPeer): a serial link
// opens PortPath().
class SimSerialDevice {
public:
    explicit SimSerialDevice(sim::Device& device);
    ~SimSerialDevice();
    SimSerialDevice(const SimSerialDevice&) = delete;
    SimSerialDevice& operator=(const SimSerialDevice&) = delete;

    const std::string& PortPath() const { return m_peer.PortPath(); }

private:
    sim::Device& m_device;
    SerialPeer m_peer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace ostrel::test
