// UDP link on POSIX systems.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "links/UdpLink.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

CUdpLink::~CUdpLink() {
    Close();
}

int CUdpLink::Open(int port, uint32_t address) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        SetOpenResult(LinkOpenStatus::system_error, errno);
        ShowBox("Socket creation failed!", "Socket Error", MB_ICONERROR);
        return 0;
    }
    // The receive time-out is set as the link always did, but Read waits with poll: the
    // kernel rounds SO_RCVTIMEO up to its tick, which turns 10 ms into about 16.
    timeval timeout{0, RECEIVE_TIMEOUT_MS * 1000};
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        SetOpenResult(LinkOpenStatus::system_error, errno);
        ShowBox("Failed to set the receive time out!", "", MB_ICONERROR);
        ::close(s);
        return 0;
    }
    m_peerAddress = address;
    m_peerPort = htons(static_cast<uint16_t>(port));
    // No bind: the system picks the local port with the first datagram, and the device
    // answers to it.
    m_socket = s;
    SetOpenResult(LinkOpenStatus::opened);
    return 1;
}

int CUdpLink::Write(const uint8_t* data, uint16_t length) {
    if (m_socket == NO_SOCKET)
        return 0;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = m_peerAddress;
    peer.sin_port = m_peerPort;
    const ssize_t sent = ::sendto(static_cast<int>(m_socket), data, length, 0,
                                  reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return sent == static_cast<ssize_t>(length) ? 1 : 0;
}

uint16_t CUdpLink::Read(uint8_t* buffer, uint16_t size) {
    if (m_socket == NO_SOCKET || size == 0)
        return 0;
    pollfd ready[2] = {{static_cast<int>(m_socket), POLLIN, 0}, {m_wake.Fd(), POLLIN, 0}};
    if (::poll(ready, m_wake.Fd() != -1 ? 2 : 1, RECEIVE_TIMEOUT_MS) <= 0)
        return 0;
    if (ready[1].revents & POLLIN)
        m_wake.Take();
    if (!(ready[0].revents & POLLIN))
        return 0;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // MSG_TRUNC reports the datagram's full length: one longer than the buffer is dropped
    // whole, since a cut frame could only fail its check or, worse, pass it.
    const ssize_t received =
        ::recvfrom(static_cast<int>(m_socket), buffer, size, MSG_DONTWAIT | MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
    return AcceptedLength(received, size, sender.sin_family == AF_INET, sender.sin_addr.s_addr);
}

void CUdpLink::Close() {
    if (m_socket != NO_SOCKET) {
        ::close(static_cast<int>(m_socket));
        m_socket = NO_SOCKET;
    }
}
