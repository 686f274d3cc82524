#pragma once
#include <cstdint>

#include "links/Link.h"
#include "platform/WakePipe.h"

// Byte transport over UDP: one datagram per frame to the device, replies taken from the
// device's address only.
class CUdpLink final : public CLink {
public:
    // A read waits at most this long for a datagram.
    static constexpr int RECEIVE_TIMEOUT_MS = 10;

    CUdpLink() = default;
    ~CUdpLink();
    CUdpLink(const CUdpLink&) = delete;
    CUdpLink& operator=(const CUdpLink&) = delete;

    // port in host byte order; address already in network byte order. 1 when ready.
    int Open(int port, uint32_t address);
    bool IsOpen() const override { return m_socket != NO_SOCKET; }
    int Write(const uint8_t* data, uint16_t length) override;
    uint16_t Read(uint8_t* buffer, uint16_t size) override;
    void Close() override;
    void Wake() override { m_wake.Wake(); }

    // The system's socket (a descriptor, or a Winsock SOCKET), NO_SOCKET when closed.
    static constexpr intptr_t NO_SOCKET = -1;
    intptr_t m_socket = NO_SOCKET;
    // Where datagrams go, both in network byte order (IPv4).
    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0;

private:
    // The length of a received datagram the link takes, 0 for one it drops: a failed or empty
    // receive, a datagram longer than the buffer (a cut frame could only fail its check or,
    // worse, pass it), or one from another address than the device's (the sender's port is not
    // compared, as the device may answer from another port of its own).
    uint16_t AcceptedLength(long long received, uint16_t size, bool fromIpv4,
                            uint32_t senderAddress) const;

    CWakePipe m_wake;
    // Windows only: the event that the socket sets when a datagram arrives (WSAEventSelect), so
    // that a read waits on it and on the wake-up together. Null elsewhere and while closed.
    void* m_arrival = nullptr;
};
