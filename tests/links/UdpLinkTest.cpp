// The UDP link over real loopback sockets: one datagram per frame, bounded reads, and replies
// taken from the device's address only.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "links/UdpLink.h"
#include "tests/support/Loopback.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel::test::Bytes;
using ostrel::test::Ipv4;
using ostrel::test::UdpAddress;

// A UDP socket bound on a loopback address: the device, or a stranger.
class Peer : public ostrel::test::UdpSocket {
public:
    using UdpSocket::UdpSocket;
    // One datagram within a second, and where it came from; empty when none came.
    Bytes Receive(UdpAddress* from = nullptr) {
        Bytes datagram;
        return UdpSocket::Receive(&datagram, 1s, from) ? datagram : Bytes{};
    }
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
        ASSERT_EQ(link.Open(device.Port(), Ipv4("127.0.0.1")), 1);
    }
    // Sends a frame to the device and returns the link's own address as the device sees it.
    UdpAddress Introduce() {
        const Bytes hello{0x01, 0x02, 0x42, 0x20, 0x04};
        link.Write(hello.data(), static_cast<int>(hello.size()));
        UdpAddress from{};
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
    const UdpAddress linkAddress = Introduce();
    Bytes reply(20);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(0xA0 + i);
    device.SendTo(linkAddress, reply);
    uint8_t buffer[256] = {};
    ASSERT_EQ(ReadWithin(link, buffer, 245), 20);
    EXPECT_EQ(Bytes(buffer, buffer + 20), reply);
}

TEST_F(UdpLinkTest, DatagramsFromOtherAddressesAreDropped) {
    const UdpAddress linkAddress = Introduce();
    Peer stranger("127.0.0.2");
    ASSERT_TRUE(stranger.Bound());
    // Wine sends from 127.0.0.1 whatever loopback address the socket is bound to, so there a
    // stranger cannot be made on this machine.
    UdpAddress seen;
    stranger.SendTo(device.Address(), {0x00});
    ASSERT_EQ(device.Receive(&seen), Bytes{0x00});
    if (seen.address != Ipv4("127.0.0.2"))
        GTEST_SKIP() << "datagrams from a socket bound to 127.0.0.2 arrive from another address"
                     << (ostrel::test::UnderWine() ? " under Wine" : "");
    stranger.SendTo(linkAddress, {0x01, 0x05, 0xA5, 0x50, 0x04});
    uint8_t buffer[256];
    EXPECT_EQ(ReadWithin(link, buffer, 245, 200), 0);
    // The device itself still gets through, also from another port of its own address.
    Peer otherPortOfDevice("127.0.0.1");
    otherPortOfDevice.SendTo(linkAddress, {0x01, 0x02, 0x42, 0x20, 0x04});
    EXPECT_EQ(ReadWithin(link, buffer, 245), 5);
}

TEST_F(UdpLinkTest, DatagramLongerThanTheBufferIsDroppedWhole) {
    const UdpAddress linkAddress = Introduce();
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
    ASSERT_EQ(link.Open(6234, Ipv4("127.0.0.1")), 1);
    EXPECT_EQ(link.m_peerPort, ostrel::test::NetworkPort(6234));
    EXPECT_EQ(link.m_peerAddress, Ipv4("127.0.0.1"));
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
    ASSERT_EQ(link.Open(6234, Ipv4("127.0.0.1")), 1);
    EXPECT_TRUE(link.IsOpen());
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    link.Close();
    EXPECT_FALSE(link.IsOpen());
}
