// Loopback UDP sockets and pseudo-terminals for the tests on Linux.
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::test {

bool UnderWine() {
    return false;
}

// inet_addr already yields network order; text that is no address gives INADDR_NONE, all bits set.
uint32_t Ipv4(const char* dotted) {
    return inet_addr(dotted);
}

uint16_t NetworkPort(uint16_t port) {
    return htons(port);
}

UdpSocket::UdpSocket(const char* address, uint16_t port) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address);
    local.sin_port = htons(port);
    // The socket is tested first, so a failed creation leaves Bound() false without a call to
    // bind.
    m_bound = m_socket >= 0 && bind(static_cast<int>(m_socket), reinterpret_cast<sockaddr*>(&local),
                                    sizeof local) == 0;
    socklen_t length = sizeof local;
    // Asks the system for the port, since with port 0 the number is known only after the bind.
    // m_port is kept in host order, m_address in network order.
    if (m_bound && getsockname(static_cast<int>(m_socket), reinterpret_cast<sockaddr*>(&local),
                               &length) == 0) {
        m_port = ntohs(local.sin_port);
        m_address = {local.sin_addr.s_addr, local.sin_port};
    }
}

UdpSocket::~UdpSocket() {
    if (m_socket >= 0)
        close(static_cast<int>(m_socket));
}

bool UdpSocket::Receive(Bytes* datagram, std::chrono::milliseconds timeout, UdpAddress* from) {
    pollfd ready{static_cast<int>(m_socket), POLLIN, 0};
    // A time-out and a poll error both count as no datagram.
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    // A datagram longer than 2048 bytes would be cut to that size.
    uint8_t buffer[2048];
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t n = recvfrom(static_cast<int>(m_socket), buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&sender), &length);
    if (n < 0)
        return false;
    // Either output may be null when the caller does not want it; both stay untouched when nothing
    // was received.
    if (datagram != nullptr)
        datagram->assign(buffer, buffer + n);
    if (from != nullptr)
        *from = {sender.sin_addr.s_addr, sender.sin_port};
    return true;
}

void UdpSocket::SendTo(const UdpAddress& to, const Bytes& bytes) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Address and port are already in network order, as Receive and Address() deliver them, so
    // neither is converted.
    peer.sin_addr.s_addr = to.address;
    peer.sin_port = to.port;
    sendto(static_cast<int>(m_socket), bytes.data(), bytes.size(), 0,
           reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}

SerialPeer::SerialPeer() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt; if a step fails, the path stays
    // empty, which tells the test that there is no terminal.
    if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
        m_portPath = ptsname(m_master);
        // Held open all along, as the helper does on Windows: the terminal keeps what is written
        // to it while no port is open, as a real port does, and the master sees no hang-up
        // between two opens.
        m_slave = open(m_portPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
    }
}

SerialPeer::~SerialPeer() {
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
}

void SerialPeer::Send(const Bytes& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, so the rest is offered again; on an error the
    // remainder is dropped without notice.
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

Bytes SerialPeer::ReceiveSome(std::chrono::milliseconds timeout) {
    pollfd ready{m_master, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0)
        return {};
    uint8_t buffer[512];
    // Takes what is there, up to 512 bytes; more stays in the terminal for the next call, and
    // Receive joins the pieces.
    const ssize_t n = read(m_master, buffer, sizeof buffer);
    return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
}

} // namespace ostrel::test
