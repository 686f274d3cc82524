// The serial link over real pseudo-terminals: bounded reads and writes, exclusive ports, and
// what a reopen does. What the system's port settings look like is in the per-system files.
#include <chrono>
#include <thread>

#include "links/SerialPortList.h"
#include "tests/links/SerialLinkFixture.h"

using namespace std::chrono_literals;
using ostrel::test::Bytes;
using ostrel::test::ElapsedMs;
using ostrel::test::INDEX_115200;
using ostrel::test::SerialLinkTest;
using ostrel::test::SteadyClock;

// Wine lets a second program open a COM port mapped onto a terminal although the first asked
// for it alone; Windows refuses it, as the POSIX link does with its lock.
TEST_F(SerialLinkTest, BusyPortIsRefused) {
    if (ostrel::test::UnderWine())
        GTEST_SKIP() << "Wine does not keep a COM port to the program that opened it";
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    CSerialLink second;
    second.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(messages, std::vector<std::string>{"Not able to open com port!"});
    EXPECT_EQ(second.LastOpen().status, LinkOpenStatus::in_use);
}

TEST_F(SerialLinkTest, ReopenClosesFirstAndAFailedReopenLeavesItClosed) {
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    // Reopening the same port works only if the first handle was released before.
    link.OpenPath(pty.PortPath().c_str(), 0);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(messages.empty());
    link.OpenPath(pty.PortPath().c_str(), 5); // a rate outside the table
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(messages, std::vector<std::string>{"Error in setting the COM port!"});
    // The port is free again.
    CSerialLink second;
    second.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    EXPECT_TRUE(second.IsOpen());
}

TEST_F(SerialLinkTest, WriteSendsTheWholeFrame) {
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    Bytes frame(282);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    EXPECT_NE(link.Write(frame.data(), static_cast<uint16_t>(frame.size())), 0);
    EXPECT_EQ(pty.Receive(frame.size(), 1s), frame);
}

TEST_F(SerialLinkTest, ReadWithNothingWaitingReturnsAfterAboutFiveMs) {
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    uint8_t buffer[256];
    const auto start = SteadyClock::now();
    EXPECT_EQ(link.Read(buffer, 245), 0);
    const long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, CSerialLink::READ_TOTAL_MS - 1);
    EXPECT_LT(elapsed, 200);
}

TEST_F(SerialLinkTest, ReadStopsAtSizeAndTheNextReadTakesTheRest) {
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    Bytes sent(300);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i);
    pty.Send(sent);
    std::this_thread::sleep_for(50ms);
    Bytes got;
    uint8_t buffer[256];
    const auto start = SteadyClock::now();
    bool firstWasFull = false;
    while (got.size() < sent.size() && ElapsedMs(start) < 2000) {
        const uint16_t n = link.Read(buffer, 245);
        ASSERT_LE(n, 245);
        if (got.empty() && n != 0)
            firstWasFull = n == 245;
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_TRUE(firstWasFull);
    EXPECT_EQ(got, sent);
}

TEST_F(SerialLinkTest, BytesQueuedBeforeTheOpenAreDropped) {
    // A reply of an earlier session waits in the port; it is not the answer to anything now.
    pty.Send({0x01, 0x10, 0x01, 0x10, 0x01, 0x02, 0x43, 0x24, 0x04});
    std::this_thread::sleep_for(50ms);
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    uint8_t buffer[256];
    EXPECT_EQ(link.Read(buffer, 245), 0);
    pty.Send({0x55});
    const auto start = SteadyClock::now();
    uint16_t got = 0;
    while (got == 0 && ElapsedMs(start) < 1000)
        got = link.Read(buffer, 245);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(buffer[0], 0x55);
}

TEST_F(SerialLinkTest, IndexOutsideThePortTableIsReportedAsAMissingPort) {
    for (int index : {-1, CSerialLink::PORT_COUNT}) {
        messages.clear();
        link.Open(index, INDEX_115200);
        EXPECT_FALSE(link.IsOpen()) << index;
        EXPECT_EQ(messages, std::vector<std::string>{"Not able to open com port!"}) << index;
        EXPECT_EQ(link.LastOpen().status, LinkOpenStatus::not_found) << index;
    }
}

TEST_F(SerialLinkTest, ClosedLinkMovesNothing) {
    uint8_t buffer[256] = {};
    EXPECT_EQ(link.Read(buffer, 245), 0);
    EXPECT_EQ(link.Write(buffer, 10), 0);
    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkTest, ReadReturnsWhatHasArrivedWithoutWaitingForMore) {
    link.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(link.IsOpen());
    pty.Send({0x01, 0x10, 0x01});
    std::this_thread::sleep_for(50ms);
    uint8_t buffer[256];
    const auto start = SteadyClock::now();
    EXPECT_EQ(link.Read(buffer, 245), 3);
    // Wine's read of a COM port waits out the constant of its time-outs before it returns the
    // bytes that were there; Windows returns them at once.
    if (!ostrel::test::UnderWine()) {
        EXPECT_LT(ElapsedMs(start), CSerialLink::READ_TOTAL_MS - 1);
    }
}

// The port list reads the way people count ports: by the number that ends the name.
TEST(SerialPortList, SortsANumberThatEndsThePathByItsValue) {
    std::vector<SerialPortInfo> ports;
    for (const char* path : {"COM10", "/dev/ttyUSB0", "COM2", "/dev/ttyS10", "/dev/ttyACM",
                             "/dev/ttyS2", "COM1", "/dev/ttyS0"}) {
        ports.emplace_back();
        ports.back().path = path;
    }
    SortSerialPorts(ports);
    std::vector<std::string> paths;
    for (const SerialPortInfo& port : ports)
        paths.push_back(port.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/dev/ttyACM", "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10",
                                        "/dev/ttyUSB0", "COM1", "COM2", "COM10"}));
}
