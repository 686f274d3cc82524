// The UDP link over real loopback sockets: one datagram per frame, bounded reads, and replies
// taken from the device's address only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "links/UdpLink.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

uint32_t Loopback(const char* text) {
    return inet_addr(text);
}

// A UDP socket bound on a loopback address: the device, or a stranger.
class Peer {
public:
    explicit Peer(const char* address, uint16_t port = 0) {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = Loopback(address);
        local.sin_port = htons(port);
        m_bound = bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        socklen_t length = sizeof local;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~Peer() { close(m_socket); }
    bool Bound() const { return m_bound; }
    uint16_t Port() const { return m_port; }

    // One datagram, and where it came from.
    Bytes Receive(sockaddr_in* from = nullptr) const {
        pollfd ready{m_socket, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0)
            return {};
        uint8_t buffer[2048];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&sender), &length);
        if (from != nullptr)
            *from = sender;
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }
    void SendTo(const sockaddr_in& to, const Bytes& bytes) const {
        sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

private:
    int m_socket = -1;
    bool m_bound = false;
    uint16_t m_port = 0;
};

// Reads until something arrives or the time is up, as the worker would.
uint16_t ReadWithin(CUdpLink& link, uint8_t* buffer, int size, int ms = 500) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(ms)) {
        const uint16_t n = link.Read(buffer, size);
        if (n != 0)
            return n;
    }
    return 0;
}

class UdpLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.Bound());
        ASSERT_EQ(link.Open(device.Port(), Loopback("127.0.0.1")), 1);
    }
    // Sends a frame to the device and returns the link's own address as the device sees it.
    sockaddr_in Introduce() {
        const Bytes hello{0x01, 0x02, 0x42, 0x20, 0x04};
        link.Write(hello.data(), static_cast<int>(hello.size()));
        sockaddr_in from{};
        EXPECT_EQ(device.Receive(&from), hello);
        return from;
    }

    Peer device{"127.0.0.1"};
    CUdpLink link;
};

} // namespace

TEST_F(UdpLinkTest, EachFrameTravelsAsOneDatagram) {
    for (size_t length : {size_t{5}, size_t{282}, size_t{1000}}) {
        Bytes frame(length);
        for (size_t i = 0; i < length; ++i)
            frame[i] = static_cast<uint8_t>(i + length);
        EXPECT_EQ(link.Write(frame.data(), static_cast<uint16_t>(length)), 1);
        EXPECT_EQ(device.Receive(), frame) << length << "-byte frame";
    }
}

TEST_F(UdpLinkTest, ReplyFromTheDeviceIsDelivered) {
    const sockaddr_in linkAddress = Introduce();
    Bytes reply(20);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(0xA0 + i);
    device.SendTo(linkAddress, reply);
    uint8_t buffer[256] = {};
    ASSERT_EQ(ReadWithin(link, buffer, 245), 20);
    EXPECT_EQ(Bytes(buffer, buffer + 20), reply);
}

TEST_F(UdpLinkTest, DatagramsFromOtherAddressesAreDropped) {
    const sockaddr_in linkAddress = Introduce();
    Peer stranger("127.0.0.2");
    ASSERT_TRUE(stranger.Bound());
    stranger.SendTo(linkAddress, {0x01, 0x05, 0xA5, 0x50, 0x04});
    uint8_t buffer[256];
    EXPECT_EQ(ReadWithin(link, buffer, 245, 200), 0);
    // The device itself still gets through, also from another port of its own address.
    Peer otherPortOfDevice("127.0.0.1");
    otherPortOfDevice.SendTo(linkAddress, {0x01, 0x02, 0x42, 0x20, 0x04});
    EXPECT_EQ(ReadWithin(link, buffer, 245), 5);
}

TEST_F(UdpLinkTest, DatagramLongerThanTheBufferIsDroppedWhole) {
    const sockaddr_in linkAddress = Introduce();
    device.SendTo(linkAddress, Bytes(300, 0x55));
    device.SendTo(linkAddress, Bytes(10, 0x66));
    uint8_t buffer[256] = {};
    EXPECT_EQ(ReadWithin(link, buffer, 245), 10);
    EXPECT_EQ(buffer[0], 0x66);
}

TEST_F(UdpLinkTest, ReadWithNothingWaitingReturnsAfterAboutTenMs) {
    uint8_t buffer[256];
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(buffer, 245), 0);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(CUdpLink::RECEIVE_TIMEOUT_MS - 1));
    EXPECT_LT(elapsed, std::chrono::milliseconds(200));
}

TEST(UdpLink, OpenAimsAtThePortInNetworkOrder) {
    Peer device("127.0.0.1", 6234);
    if (!device.Bound())
        GTEST_SKIP() << "port 6234 is taken on this machine";
    CUdpLink link;
    ASSERT_EQ(link.Open(6234, Loopback("127.0.0.1")), 1);
    EXPECT_EQ(link.m_peerPort, htons(6234));
    EXPECT_EQ(link.m_peerAddress, Loopback("127.0.0.1"));
    const Bytes frame{0x01, 0x05, 0xA5, 0x50, 0x04};
    link.Write(frame.data(), static_cast<int>(frame.size()));
    EXPECT_EQ(device.Receive(), frame);
}

TEST(UdpLink, OpenAndCloseStates) {
    CUdpLink link;
    EXPECT_FALSE(link.IsOpen());
    uint8_t buffer[64] = {};
    EXPECT_EQ(link.Read(buffer, 64), 0);
    EXPECT_EQ(link.Write(buffer, 5), 0);
    ASSERT_EQ(link.Open(6234, Loopback("127.0.0.1")), 1);
    EXPECT_TRUE(link.IsOpen());
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    link.Close();
    EXPECT_FALSE(link.IsOpen());
}
