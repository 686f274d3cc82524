/*
 * Sends datagrams to one loopback port and polls for the answers, so a test of the UDP endpoint
 * fails on a missing reply instead of hanging. The socket is not bound explicitly: the first send
 * gives it a port, to which replies come back.
 */
#pragma once

#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::sim::test {

// A loopback UDP client of the simulated device, with a bounded receive.
class UdpClient {
public:
    explicit UdpClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        peer_.sin_family = AF_INET;
        peer_.sin_port = htons(port);
        peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpClient() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void send(const Bytes& bytes) {
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_),
                  static_cast<ssize_t>(bytes.size()));
    }

    // One datagram, or empty after `wait`.
    Bytes receive(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(wait.count())) != 1) {
            return {};
        }
        Bytes buffer(2048);
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // A failed read and an empty datagram both come back as an empty vector.
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return buffer;
    }

private:
    int fd_;
    sockaddr_in peer_{};
};

} // namespace ostrel::sim::test
