// UDP link on Windows: one Winsock 2 socket, started and ended with the link.
//
// The project's headers come before the system's: <windows.h> defines the message-box styles
// as macros with the same values, and once it is in, those names are the system's own.
#include "links/UdpLink.h"
#include "platform/MessageBox.h"

#include <winsock2.h>

CUdpLink::~CUdpLink() {
    Close();
}

int CUdpLink::Open(int port, uint32_t address) {
    WSADATA wsaData;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &wsaData); error != 0) {
        SetOpenResult(LinkOpenStatus::system_error, error);
        ShowMessageBox("Socket creation failed!", "Socket Error", MB_ICONERROR);
        return 0;
    }
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        SetOpenResult(LinkOpenStatus::system_error, WSAGetLastError());
        ShowMessageBox("Socket creation failed!", "Socket Error", MB_ICONERROR);
        WSACleanup();
        return 0;
    }
    // Winsock takes the receive time-out as a DWORD of milliseconds.
    const DWORD timeout = RECEIVE_TIMEOUT_MS;
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout) == SOCKET_ERROR) {
        SetOpenResult(LinkOpenStatus::system_error, WSAGetLastError());
        ShowMessageBox("Failed to set the receive time out!", "", MB_ICONERROR);
        closesocket(s);
        WSACleanup();
        return 0;
    }
    m_peerAddress = address;
    m_peerPort = htons(static_cast<u_short>(port));
    // No bind: the system picks the local port with the first datagram, and the device
    // answers to it.
    m_socket = static_cast<intptr_t>(s);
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
    const int sent = sendto(static_cast<SOCKET>(m_socket), reinterpret_cast<const char*>(data),
                            length, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return sent == static_cast<int>(length) ? 1 : 0;
}

// A wake-up given while no read waited ends the next read at once; one given during a read
// ends with the read's own time-out at the latest.
uint16_t CUdpLink::Read(uint8_t* buffer, uint16_t size) {
    if (m_socket == NO_SOCKET || size == 0 || m_wake.Take())
        return 0;
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    // Waits at most the receive time-out. A datagram longer than the buffer fails with
    // WSAEMSGSIZE and is dropped whole, since a cut frame could only fail its check or, worse,
    // pass it. A send to a port nobody listens on comes back as WSAECONNRESET on the next
    // receive; it is one more read without data.
    const int received = recvfrom(static_cast<SOCKET>(m_socket), reinterpret_cast<char*>(buffer),
                                  size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    return AcceptedLength(received, size, sender.sin_family == AF_INET, sender.sin_addr.s_addr);
}

void CUdpLink::Close() {
    if (m_socket != NO_SOCKET) {
        closesocket(static_cast<SOCKET>(m_socket));
        m_socket = NO_SOCKET;
        WSACleanup();
    }
}
