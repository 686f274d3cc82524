#include "sim/UdpEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace ostrel::sim {

namespace {

// Larger than any datagram the tool sends; a bigger one arrives cut and fails its CRC.
constexpr std::size_t DATAGRAM_CAPACITY = 65536;

} // namespace

UdpEndpoint::UdpEndpoint(Device& device, const std::string& ipv4, std::uint16_t port)
    : m_device(device), m_address(ipv4), m_buffer(DATAGRAM_CAPACITY) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &local.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + ipv4);
    }
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    socklen_t size = sizeof local;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        const int error = errno;
        ::close(m_socket);
        throw std::system_error(error, std::generic_category(), "bind " + ipv4);
    }
    m_port = ntohs(local.sin_port);
    m_loop.Start(m_socket, [this] { OnReadable(); });
}

UdpEndpoint::~UdpEndpoint() {
    m_loop.Stop();
    ::close(m_socket);
}

void UdpEndpoint::OnReadable() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const ssize_t got = ::recvfrom(m_socket, m_buffer.data(), m_buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&peer), &size);
        if (got < 0) {
            // EAGAIN: drained. Anything else (a queued ICMP error) is dropped the same way.
            return;
        }
        const auto arrival = Clock::now();
        auto transmissions =
            m_device.Receive({m_buffer.data(), static_cast<std::size_t>(got)}, arrival);
        for (auto& transmission : transmissions) {
            m_loop.Enqueue(std::move(transmission),
                           [this, peer](const std::vector<std::uint8_t>& b) {
                               ::sendto(m_socket, b.data(), b.size(), 0,
                                        reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
                           });
        }
    }
}

} // namespace ostrel::sim
