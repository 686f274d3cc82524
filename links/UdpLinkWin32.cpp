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
        ShowBox("Socket creation failed!", "Socket Error", MB_ICONERROR);
        return 0;
    }
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        SetOpenResult(LinkOpenStatus::system_error, WSAGetLastError());
        ShowBox("Socket creation failed!", "Socket Error", MB_ICONERROR);
        WSACleanup();
        return 0;
    }
    // Winsock takes the receive time-out as a DWORD of milliseconds.
    const DWORD timeout = RECEIVE_TIMEOUT_MS;
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout) == SOCKET_ERROR) {
        SetOpenResult(LinkOpenStatus::system_error, WSAGetLastError());
        ShowBox("Failed to set the receive time out!", "", MB_ICONERROR);
        closesocket(s);
        WSACleanup();
        return 0;
    }
    // Arrivals set an event, which a read waits on beside the wake-up: a request staged while the
    // worker waits goes out at once instead of after the rest of the receive time-out. This
    // makes the socket non-blocking, so a read takes what has come without waiting again.
    WSAEVENT arrival = WSACreateEvent();
    if (arrival == WSA_INVALID_EVENT || WSAEventSelect(s, arrival, FD_READ) == SOCKET_ERROR) {
        SetOpenResult(LinkOpenStatus::system_error, WSAGetLastError());
        ShowBox("Socket creation failed!", "Socket Error", MB_ICONERROR);
        if (arrival != WSA_INVALID_EVENT)
            WSACloseEvent(arrival);
        closesocket(s);
        WSACleanup();
        return 0;
    }
    m_arrival = arrival;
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

// Waits at most the receive time-out for a datagram or a wake-up, whichever comes first.
uint16_t CUdpLink::Read(uint8_t* buffer, uint16_t size) {
    if (m_socket == NO_SOCKET || size == 0)
        return 0;
    // The wake-up's event handle is kept in the descriptor's place (see WakePipeWin32.cpp).
    const WSAEVENT events[2] = {static_cast<WSAEVENT>(m_arrival),
                                reinterpret_cast<WSAEVENT>(static_cast<intptr_t>(m_wake.Fd()))};
    const DWORD count = m_wake.Fd() != -1 ? 2 : 1;
    const DWORD ready = WSAWaitForMultipleEvents(count, events, FALSE, RECEIVE_TIMEOUT_MS, FALSE);
    // A wake-up that ended the wait has been taken by it: the event resets itself.
    if (ready == WSA_WAIT_TIMEOUT || ready == WSA_WAIT_FAILED)
        return 0;
    // Cleared before the receive: a datagram still queued after it sets the event again.
    WSAResetEvent(events[0]);
    sockaddr_in sender{};
    int senderLength = sizeof sender;
    // A datagram longer than the buffer fails with WSAEMSGSIZE and is dropped whole, since a cut
    // frame could only fail its check or, worse, pass it. A send to a port nobody listens on
    // comes back as WSAECONNRESET on the next receive, and nothing queued as WSAEWOULDBLOCK:
    // both are one more read without data.
    const int received = recvfrom(static_cast<SOCKET>(m_socket), reinterpret_cast<char*>(buffer),
                                  size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    return AcceptedLength(received, size, sender.sin_family == AF_INET, sender.sin_addr.s_addr);
}

void CUdpLink::Close() {
    if (m_socket != NO_SOCKET) {
        closesocket(static_cast<SOCKET>(m_socket));
        m_socket = NO_SOCKET;
        WSACloseEvent(static_cast<WSAEVENT>(m_arrival));
        m_arrival = nullptr;
        WSACleanup();
    }
}
