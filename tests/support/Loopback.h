#pragma once
// The device side of the tests, the same on every system: UDP sockets on loopback addresses,
// and a pseudo-terminal whose far side the test plays (on Windows reached as a COM port).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::test {

using Bytes = std::vector<uint8_t>;

// The program runs as a Windows program under Wine, which does not do everything Windows does
// (each test that asks says what and why).
bool UnderWine();

// A dotted IPv4 address in network order, as the links take it.
uint32_t Ipv4(const char* dotted);
// A port in network order.
uint16_t NetworkPort(uint16_t port);

// Where a datagram came from: address and port in network order.
struct UdpAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};

// A UDP socket bound on a loopback address (port 0: the system picks one).
class UdpSocket {
public:
    explicit UdpSocket(const char* address = "127.0.0.1", uint16_t port = 0);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Bound() const { return m_bound; }
    uint16_t Port() const { return m_port; } // host order
    UdpAddress Address() const { return m_address; }

    // One datagram within the time-out, and its sender; false when none came.
    bool Receive(Bytes* datagram, std::chrono::milliseconds timeout, UdpAddress* from = nullptr);
    void SendTo(const UdpAddress& to, const Bytes& bytes);

private:
    intptr_t m_socket = -1;
    bool m_bound = false;
    uint16_t m_port = 0;
    UdpAddress m_address;
};

// A bare socket on loopback that plays the device: receives the frames of a link and answers
// what the test says, to the sender of the last one.
class ScriptedUdpDevice {
public:
    uint16_t Port() const { return m_socket.Port(); }
    // The next frame, or nothing within the time-out.
    bool Receive(Bytes* frame, std::chrono::milliseconds timeout) {
        return m_socket.Receive(frame, timeout, &m_sender);
    }
    void Reply(const Bytes& bytes) { m_socket.SendTo(m_sender, bytes); }

private:
    UdpSocket m_socket;
    UdpAddress m_sender;
};

// A pseudo-terminal whose far side the test plays. PortPath() is what a serial link opens:
// the slave's path on Linux; on Windows a COM port name that Wine maps onto the slave of a
// pseudo-terminal held by a Linux helper (tests/support/pty-relay.cpp), which carries the
// bytes of the far side to and from this object over loopback UDP.
class SerialPeer {
public:
    SerialPeer();
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    // Empty when no pseudo-terminal could be had.
    const std::string& PortPath() const { return m_portPath; }
    void Send(const Bytes& bytes);
    // What arrives until `count` bytes are in or the time is up.
    Bytes Receive(size_t count, std::chrono::milliseconds timeout);
    // Whatever arrives first within the time-out; empty when nothing did.
    Bytes ReceiveSome(std::chrono::milliseconds timeout);

private:
    std::string m_portPath;
#ifdef _WIN32
    UdpSocket m_socket;
    UdpAddress m_relay;
#else
    int m_master = -1;
    int m_slave = -1;
#endif
};

} // namespace ostrel::test
