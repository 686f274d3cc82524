#pragma once
#include <netinet/in.h>

#include <cstdint>

#include "links/Link.h"
#include "links/WakePipe.h"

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
    bool IsOpen() const override { return m_socket != -1; }
    int Write(const uint8_t* data, uint16_t length) override;
    uint16_t Read(uint8_t* buffer, uint16_t size) override;
    void Close() override;
    void Wake() override { m_wake.Wake(); }

    int m_socket = -1;
    sockaddr_in m_peer{};

private:
    CWakePipe m_wake;
};
