#include "sim/Timing.h"
#include "sim/Device.h"
#include "sim/UdpEndpoint.h"
#include "tests/sim/SimTestSupport.h"
#include "tests/sim/UdpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ostrel::sim::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TimingModel model(LinkKind link, std::uint32_t baud = 115200) {
    TimingModel t;
    t.enabled = true;
    t.link = link;
    t.baud = baud;
    return t;
}

TEST(SimTiming, LinkTransferTimes) {
    struct Case {
        LinkKind link;
        std::uint32_t baud;
        std::size_t bytes;
        microseconds time;
    };
    const Case cases[] = {
        {LinkKind::udp, 115200, 1000, microseconds{0}},
        {LinkKind::serial, 115200, 0, microseconds{0}},
        {LinkKind::serial, 115200, 11, microseconds{955}}, // 110 bits: 954.86 us, rounded up
        {LinkKind::serial, 9600, 1, microseconds{1042}},   // 1041.67 us
        {LinkKind::serial, 9600, 282, microseconds{293750}},
        {LinkKind::usb_hid, 0, 0, microseconds{0}},
        {LinkKind::usb_hid, 0, 1, microseconds{1000}},
        {LinkKind::usb_hid, 0, 64, microseconds{1000}},
        {LinkKind::usb_hid, 0, 65, microseconds{2000}},
        {LinkKind::usb_hid, 0, 282, microseconds{5000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinkTransferTime(model(c.link, c.baud), c.bytes), c.time)
            << int(c.link) << " " << c.baud << " " << c.bytes;
    }
}

TEST(SimTiming, UpdateFloorOverUsb) {
    // 237 program frames of 282 bytes: 5 reports in, 1 ms programming, 1 report out each.
    const std::vector<std::size_t> frames(237, 282);
    // version 1 + 1 ms, erase 1 + 500 + 1 ms, program 237 * 7 ms, verify 1 + 1 ms.
    EXPECT_EQ(UpdateFloor(model(LinkKind::usb_hid), frames), milliseconds(2 + 502 + 1659 + 2));
    EXPECT_EQ(UpdateFloor(model(LinkKind::udp), frames), milliseconds(500 + 237));
}

TEST(SimTiming, OffByDefaultRepliesAreDueOnArrival) {
    Device device;
    const auto t0 = Clock::now();
    const auto out = send_request(device, {0x02}, t0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].due, t0);
}

TEST(SimTiming, RepliesWaitForLinkAndDevice) {
    struct Case {
        const char* name;
        TimingModel timing;
        Bytes request;
        milliseconds at_least;
        milliseconds below;
    };
    TimingModel slow_erase = model(LinkKind::udp);
    slow_erase.eraseTime = milliseconds(250);
    const Case cases[] = {
        // 7 bytes in and 9 out at 9600 baud: 16.7 ms on the line.
        {"serial version",
         model(LinkKind::serial, 9600),
         {0x01},
         milliseconds(16),
         milliseconds(17)},
        // 500 ms erase (default) plus one report each way.
        {"usb erase", model(LinkKind::usb_hid), {0x02}, milliseconds(502), milliseconds(503)},
        {"udp erase", slow_erase, {0x02}, milliseconds(250), milliseconds(251)},
    };
    for (const auto& c : cases) {
        Device device;
        device.SetTiming(c.timing);
        const auto t0 = Clock::now();
        const auto out = send_request(device, c.request, t0);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_GE(out[0].due - t0, c.at_least) << c.name;
        EXPECT_LT(out[0].due - t0, c.below) << c.name;
    }
}

TEST(SimTiming, ABusyDeviceHandlesTheNextFrameAfterwards) {
    Device device;
    TimingModel timing = model(LinkKind::udp);
    timing.eraseTime = milliseconds(100);
    device.SetTiming(timing);
    const auto t0 = Clock::now();
    const auto first = send_request(device, {0x02}, t0);
    const auto second = send_request(device, {0x01}, t0 + milliseconds(1));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].due - t0, milliseconds(100));
    EXPECT_GE(second[0].due, first[0].due);
}

// Real time over a real socket: the erase reply arrives no sooner than the erase takes.
TEST(SimTiming, UdpReplyArrivesAfterTheModelledErase) {
    Device device;
    TimingModel timing = model(LinkKind::udp);
    timing.eraseTime = milliseconds(120);
    device.SetTiming(timing);
    UdpEndpoint endpoint(device);
    UdpClient client(endpoint.Port());

    const auto sent = Clock::now();
    client.send(EncodeFrame(Bytes{0x02}));
    const Bytes reply = client.receive(milliseconds(5000));
    const auto elapsed = Clock::now() - sent;
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply_payload(reply), Bytes{0x02});
    EXPECT_GE(elapsed, milliseconds(120));
    EXPECT_LT(elapsed, milliseconds(3000));
}

// A request that waits in the socket while the device's thread is busy is dated by its arrival,
// not by when the thread gets to it: the device's work starts when the request arrived.
TEST(SimTiming, UdpRequestIsDatedByItsArrivalNotByItsReading) {
    Device device;
    std::atomic<bool> holding{false};
    std::atomic<int> received{0};
    device.SetLogObserver([&](const LogEntry& entry) {
        if (entry.direction != LogEntry::Direction::received)
            return;
        if (received.fetch_add(1) == 0) {
            // The first request keeps the device's thread busy for a while.
            holding = true;
            std::this_thread::sleep_for(milliseconds(80));
        }
    });
    UdpEndpoint endpoint(device);
    UdpClient client(endpoint.Port());

    client.send(EncodeFrame(Bytes{0x01}));
    for (int i = 0; i < 500 && !holding; ++i)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(holding);
    const auto secondSent = Clock::now();
    client.send(EncodeFrame(Bytes{0x01}));
    for (int i = 0; i < 500 && received < 2; ++i)
        std::this_thread::sleep_for(milliseconds(5));
    device.SetLogObserver(nullptr);

    std::vector<Clock::time_point> arrivals;
    for (const LogEntry& entry : device.Log())
        if (entry.direction == LogEntry::Direction::received)
            arrivals.push_back(entry.time);
    ASSERT_EQ(arrivals.size(), 2u);
    // Read 60 ms or more after it was sent; dated within a few ms of sending.
    EXPECT_LT(arrivals[1] - secondSent, milliseconds(30));
    EXPECT_GE(arrivals[1], secondSent);
}

} // namespace
} // namespace ostrel::sim::test
