#include "sim/UdpEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace ostrel::sim {

namespace {

// Larger than any datagram the tool sends; a bigger one arrives cut and fails its CRC.
constexpr std::size_t DATAGRAM_CAPACITY = 65536;

// Wall clock and device clock read as a pair, the wall clock first: a pause between the two
// readings makes a wait measured on the wall clock look shorter, never longer.
struct ClockPair {
    timespec wall{};
    Clock::time_point now;
};

ClockPair ReadClocks() {
    ClockPair pair;
    ::clock_gettime(CLOCK_REALTIME, &pair.wall);
    pair.now = Clock::now();
    return pair;
}

// How far the wall clock is ahead of the device's clock, in ns.
std::int64_t WallLead(const ClockPair& pair) {
    return pair.wall.tv_sec * 1'000'000'000LL + pair.wall.tv_nsec -
           std::chrono::duration_cast<std::chrono::nanoseconds>(pair.now.time_since_epoch())
               .count();
}

// When the datagram reached the socket, on the device's clock. The system stamps each datagram
// on the wall clock as it arrives; the time since then is taken off the device's clock, so that
// the device starts its work when the request arrived, not when its thread woke up (after
// idling, that can be 0.1 ms later). Without a stamp the time of reading stands in.
//
// The wall clock can be stepped (some virtual machines step it forward by half a millisecond
// several times a second). `leadBefore` is its lead over the device's clock when the socket was
// last found empty, before this datagram was stamped. A step since then may have come before
// the stamp (the wait measured on the wall clock is right) or after it (the wait looks longer by
// the step): a forward step is added back, so that the device never starts before the request
// arrived, at the cost of starting up to the step's size late.
Clock::time_point ArrivalTime(msghdr& message, std::int64_t leadBefore) {
    const ClockPair clocks = ReadClocks();
    const std::int64_t stepped = WallLead(clocks) - leadBefore;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            auto waited = std::chrono::seconds(clocks.wall.tv_sec - stamp.tv_sec) +
                          std::chrono::nanoseconds(clocks.wall.tv_nsec - stamp.tv_nsec);
            if (stepped > 0)
                waited -= std::chrono::nanoseconds(stepped);
            if (waited > Clock::duration::zero() && waited < std::chrono::seconds(1))
                return clocks.now - std::chrono::duration_cast<Clock::duration>(waited);
        }
    }
    return clocks.now;
}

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
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    m_wallLead = WallLead(ReadClocks());
    m_loop.Start(m_socket, [this] { OnReadable(); });
}

UdpEndpoint::~UdpEndpoint() {
    m_loop.Stop();
    ::close(m_socket);
}

void UdpEndpoint::OnReadable() {
    for (;;) {
        sockaddr_in peer{};
        iovec data{m_buffer.data(), m_buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &peer;
        message.msg_namelen = sizeof peer;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(m_socket, &message, 0);
        if (got < 0) {
            // EAGAIN: drained. Anything else (a queued ICMP error) is dropped the same way.
            m_wallLead = WallLead(ReadClocks());
            return;
        }
        const auto arrival = ArrivalTime(message, m_wallLead);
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
