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
constexpr std::size_t datagram_capacity = 65536;

} // namespace

UdpEndpoint::UdpEndpoint(Device& device, const std::string& ipv4, std::uint16_t port)
    : device_(device), address_(ipv4), buffer_(datagram_capacity) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &local.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + ipv4);
    }
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    socklen_t size = sizeof local;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        const int error = errno;
        ::close(socket_);
        throw std::system_error(error, std::generic_category(), "bind " + ipv4);
    }
    port_ = ntohs(local.sin_port);
    loop_.start(socket_, [this] { on_readable(); });
}

UdpEndpoint::~UdpEndpoint() {
    loop_.stop();
    ::close(socket_);
}

void UdpEndpoint::on_readable() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const ssize_t got = ::recvfrom(socket_, buffer_.data(), buffer_.size(), 0,
                                       reinterpret_cast<sockaddr*>(&peer), &size);
        if (got < 0) {
            // EAGAIN: drained. Anything else (a queued ICMP error) is dropped the same way.
            return;
        }
        const auto arrival = Clock::now();
        auto transmissions =
            device_.receive({buffer_.data(), static_cast<std::size_t>(got)}, arrival);
        for (auto& transmission : transmissions) {
            loop_.enqueue(std::move(transmission),
                          [this, peer](const std::vector<std::uint8_t>& b) {
                              ::sendto(socket_, b.data(), b.size(), 0,
                                       reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
                          });
        }
    }
}

} // namespace ostrel::sim
