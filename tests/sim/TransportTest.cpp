/*
 * Drives the simulated device through its UDP, pseudo-terminal and HID endpoints and checks what a
 * host would see on each. A test builds a Device, usually wraps it in an endpoint, sends an
 * encoded frame in the units of that link, and decodes what comes back. Declaring the Device first
 * matters: locals are destroyed in reverse, so it outlives the endpoint that works on it. Fault
 * plans and timing are set on the Device itself, and its log, flash and error count show effects
 * that the reply alone does not.
 */
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/PtyEndpoint.h"
#include "sim/UdpEndpoint.h"
#include "tests/sim/SimTestSupport.h"
#include "tests/sim/UdpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace ostrel::sim::test {
namespace {

using std::chrono::milliseconds;

// Written out by hand, so that the encoder is not needed to make it: SOH, the payload 0x01 escaped
// as 10 01, the CRC 0x1021 low byte first as 21 and 10 10, then EOT.
const Bytes version_frame{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
// The command byte echoed, then the two version numbers of a device on which SetVersion was not
// called.
const Bytes version_reply{0x01, 0x01, 0x02};

TEST(SimUdpEndpoint, AnswersEachSenderWithOneDatagramPerTransmission) {
    Device device;
    UdpEndpoint endpoint(device);
    EXPECT_NE(endpoint.Port(), 0);
    EXPECT_EQ(endpoint.Address(), "127.0.0.1");

    // Both requests go out before either reply is read, and they differ in command, so a reply
    // sent to the wrong socket shows up as a wrong payload.
    UdpClient first(endpoint.Port());
    UdpClient second(endpoint.Port());
    first.send(version_frame);
    second.send(EncodeFrame(Bytes{0x02}));
    EXPECT_EQ(reply_payload(first.receive()), version_reply);
    EXPECT_EQ(reply_payload(second.receive()), Bytes{0x02});

    // Noise goes out as a datagram of its own, before the reply.
    device.SetFaultPlan({{FaultKind::noise_before_reply, 20, 0}});
    first.send(version_frame);
    // The size tells the two datagrams apart: noise merged with the reply would make the first one
    // longer than 20 bytes.
    EXPECT_EQ(first.receive().size(), 20u);
    EXPECT_EQ(reply_payload(first.receive()), version_reply);
}

TEST(SimUdpEndpoint, FrameSplitOverDatagramsIsDecoded) {
    Device device;
    UdpEndpoint endpoint(device);
    UdpClient client(endpoint.Port());
    // The decoder has to carry the pending escape into the next datagram. If it forgot it, the
    // 0x01 that follows would read as a new SOH instead of payload.
    client.send({0x01, 0x10}); // ends on a DLE
    client.send({0x01, 0x21, 0x10, 0x10, 0x04});
    EXPECT_EQ(reply_payload(client.receive()), version_reply);
}

TEST(SimUdpEndpoint, SilentDeviceSendsNothing) {
    Device device;
    device.SetFaultPlan({{FaultKind::silent, 0, 0}});
    UdpEndpoint endpoint(device);
    UdpClient client(endpoint.Port());
    client.send(version_frame);
    EXPECT_TRUE(client.receive(milliseconds(150)).empty());
    // The single entry is the request, so the silence comes from the fault plan and not from a
    // datagram that never arrived.
    EXPECT_EQ(device.Log().size(), 1u);
}

TEST(SimUdpEndpoint, RejectsAnAddressThatIsNotIpv4) {
    Device device;
    // A host name is refused rather than resolved; the second address has the right shape, but 300
    // does not fit in an octet.
    EXPECT_THROW(UdpEndpoint(device, "localhost", 0), std::invalid_argument);
    EXPECT_THROW(UdpEndpoint(device, "192.0.2.300", 0), std::invalid_argument);
}

// A serial client on the slave side, raw, with bounded reads.
class PtyClient {
public:
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. A failed
    // open leaves fd_ negative, which is_open reports and the destructor respects.
    explicit PtyClient(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ >= 0) {
            termios mode{};
            ::tcgetattr(fd_, &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(fd_, TCSANOW, &mode);
        }
    }
    ~PtyClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool is_open() const { return fd_ >= 0; }

    void write_bytes(const Bytes& bytes) {
        // A failed ASSERT returns from this helper only, not from the test that called it; it also
        // requires the helper to return void.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Bytes up to and including the first EOT, or what came before the time ran out.
    Bytes read_frame(milliseconds wait = milliseconds(3000)) {
        Bytes got;
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            pollfd in{fd_, POLLIN, 0};
            // Waiting in slices of 50 ms brings the loop back to the deadline check, so a quiet
            // line ends the read at most about one slice late.
            if (::poll(&in, 1, 50) != 1) {
                continue;
            }
            std::uint8_t byte = 0;
            // One byte at a time, so that nothing after the EOT is taken from the line.
            if (::read(fd_, &byte, 1) == 1) {
                got.push_back(byte);
                if (byte == FRAME_EOT) {
                    break;
                }
            }
        }
        return got;
    }

private:
    int fd_;
};

TEST(SimPtyEndpoint, AnswersOnTheSlaveAndSurvivesReopening) {
    Device device;
    PtyEndpoint endpoint(device);
    // A search from position 0 can match only at the start, so a result of 0 means that the path
    // begins with the prefix.
    ASSERT_EQ(endpoint.SlavePath().rfind("/dev/pts/", 0), 0u) << endpoint.SlavePath();
    // The client is closed at the end of each round, so the next round opens a slave that has lost
    // its client and expects the same endpoint to answer again.
    for (int round = 0; round < 3; ++round) {
        PtyClient client(endpoint.SlavePath());
        ASSERT_TRUE(client.is_open()) << "round " << round;
        client.write_bytes(version_frame);
        EXPECT_EQ(reply_payload(client.read_frame()), version_reply) << "round " << round;
    }
}

TEST(SimPtyEndpoint, LineIsRawAndCarriesEveryByteValue) {
    Device device;
    PtyEndpoint endpoint(device);
    PtyClient client(endpoint.SlavePath());
    ASSERT_TRUE(client.is_open());
    // Bytes a cooked line would change: CR, LF, ^C, ^D, ^S, DEL; sent one byte at a time.
    const Bytes data{0x0D, 0x0A, 0x03, 0x04, 0x13, 0x7F, 0x11, 0xFF};
    for (std::uint8_t byte :
         EncodeFrame(program_payload({linear_record(0x1D00), data_record(0x0040, data)}))) {
        client.write_bytes({byte});
    }
    EXPECT_EQ(reply_payload(client.read_frame()), Bytes{0x03});
    // The linear record supplies the upper half 0x1D00 and the data record the offset 0x0040,
    // giving 0x1D000040; the flash is read back at that address with the top bit set.
    EXPECT_EQ(device.ReadFlash(0x9D000040, data.size()), data);
    EXPECT_EQ(device.RecordErrorCount(), 0u);
}

// Lays out a report as the host writes it: report number 0, then the data, then 0xFF up to the
// full 65 bytes. The data must be 64 bytes or fewer, since the copy does not check for room.
Bytes output_report(const Bytes& data) {
    Bytes report(HidEndpoint::OUTPUT_REPORT_SIZE, 0xFF);
    report[0] = 0;
    std::copy(data.begin(), data.end(), report.begin() + 1);
    return report;
}

TEST(SimHidEndpoint, VersionRequestGetsOneFilledInputReport) {
    Device device;
    HidEndpoint endpoint(device);
    const Bytes report = output_report(version_frame);
    EXPECT_EQ(endpoint.HostWrite(report.data(), report.size()), 65);
    std::array<std::uint8_t, 64> in{};
    // Input reports come without a number byte, hence 64 here against 65 on writing. The 9 bytes
    // of the reply frame are followed by 55 of filler.
    ASSERT_EQ(endpoint.HostRead(in.data(), 1000), 64);
    const Bytes frame = EncodeFrame(version_reply);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), in.begin()));
    EXPECT_TRUE(std::all_of(in.begin() + static_cast<long>(frame.size()), in.end(),
                            [](std::uint8_t b) { return b == HidEndpoint::INPUT_FILLER; }));
    EXPECT_EQ(endpoint.PendingReports(), 0u);
}

TEST(SimHidEndpoint, FrameOverSeveralReportsAndLongReplies) {
    Device device;
    HidEndpoint endpoint(device);
    Bytes data(120);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The product wraps at 256, and index 112 gives 784 - 768 = 0x10, so the data holds a byte
        // that needs escaping.
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    // The second record starts at 0x003C, which is 60, directly after the first, so the 120 bytes
    // lie in flash without a gap.
    const Bytes frame = EncodeFrame(program_payload(
        {linear_record(0x1D00), data_record(0x0000, Bytes(data.begin(), data.begin() + 60)),
         data_record(0x003C, Bytes(data.begin() + 60, data.end()))}));
    // Guards the premise of the test: more than 128 bytes need at least three output reports.
    ASSERT_GT(frame.size(), 128u);
    device.SetFaultPlan({{FaultKind::noise_before_reply, 100, 0}});
    for (std::size_t at = 0; at < frame.size(); at += 64) {
        const Bytes report = output_report(
            Bytes(frame.begin() + static_cast<long>(at),
                  frame.begin() + static_cast<long>(std::min(frame.size(), at + 64))));
        ASSERT_EQ(endpoint.HostWrite(report.data(), report.size()), 65);
    }
    // Checked before any reply is fetched, so this relies on the device having handled the frame
    // by the time the last HostWrite returns.
    EXPECT_EQ(device.ReadFlash(0x9D000000, data.size()), data);
    // 100 noise bytes take two reports, the reply a third.
    std::array<std::uint8_t, 64> in{};
    Bytes stream;
    // Ends on the first read that brings no report within 100 ms.
    while (endpoint.HostRead(in.data(), 100) == 64) {
        stream.insert(stream.end(), in.begin(), in.end());
    }
    ASSERT_EQ(stream.size(), 3u * 64);
    EXPECT_EQ(stream[100], 0xFF); // filler after the noise
    const auto frames = decode_all(stream);
    // The reply begins in a report of its own at offset 128, and neither noise nor filler may
    // decode as a frame.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, Bytes{0x03});
}

TEST(SimHidEndpoint, WriteChecksAndReadTimesOut) {
    Device device;
    HidEndpoint endpoint(device);
    Bytes report = output_report(version_frame);
    report[0] = 1;
    EXPECT_EQ(endpoint.HostWrite(report.data(), report.size()), -1);
    // Its first byte is a valid report number 0, so only the length of 66 can be the cause of the
    // refusal.
    Bytes too_long(66, 0);
    EXPECT_EQ(endpoint.HostWrite(too_long.data(), too_long.size()), -1);
    EXPECT_EQ(endpoint.HostWrite(too_long.data(), 0), -1);

    std::array<std::uint8_t, 64> in{};
    // A wait of 0 returns at once, and no report gives 0, unlike the -1 of an error.
    EXPECT_EQ(endpoint.HostRead(in.data(), 0), 0);
    const auto start = Clock::now();
    EXPECT_EQ(endpoint.HostRead(in.data(), 60), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(60));
    EXPECT_LT(waited, milliseconds(2000));
}

TEST(SimHidEndpoint, ReplyWaitsUntilDue) {
    Device device;
    TimingModel timing;
    timing.enabled = true;
    timing.link = LinkKind::usb_hid;
    timing.eraseTime = milliseconds(80);
    device.SetTiming(timing);
    HidEndpoint endpoint(device);
    const Bytes report = output_report(EncodeFrame(Bytes{0x02}));
    // Taken before the write, so the measured time cannot come out shorter than the modelled
    // delay.
    const auto start = Clock::now();
    ASSERT_EQ(endpoint.HostWrite(report.data(), report.size()), 65);
    // Short reads until the report comes: whenever it comes, it is never before it is due.
    std::array<std::uint8_t, 64> in{};
    int got = 0;
    // The limit turns a reply that never comes into a failed assertion instead of an endless loop;
    // an error of -1 ends it too.
    while (got == 0 && Clock::now() - start < milliseconds(5000)) {
        got = endpoint.HostRead(in.data(), 20);
    }
    ASSERT_EQ(got, 64);
    const auto elapsed = Clock::now() - start;
    // With one report each way at 1 ms, the sum is 1 + 80 + 1 = 82 ms.
    EXPECT_GE(elapsed, milliseconds(82)); // report in, erase, report out
    EXPECT_LT(elapsed, milliseconds(5000));
    EXPECT_EQ(reply_payload(in), Bytes{0x02});
}

TEST(SimHidEndpoint, TwoEndpointsAreDistinctDevices) {
    Device left_device;
    Device right_device;
    right_device.SetVersion(9, 9);
    HidEndpoint left(left_device);
    HidEndpoint right(right_device, "/sim/custom", 0x04D2, 0x001F);
    EXPECT_NE(left.Path(), right.Path());
    EXPECT_EQ(right.Path(), "/sim/custom");
    EXPECT_EQ(right.VendorId(), 0x04D2);
    EXPECT_EQ(left.VendorId(), OSTREL_USB_VID);
    EXPECT_EQ(left.ProductId(), OSTREL_USB_PID);

    const Bytes report = output_report(version_frame);
    left.HostWrite(report.data(), report.size());
    right.HostWrite(report.data(), report.size());
    std::array<std::uint8_t, 64> in{};
    // Both replies are outstanding and the later request is read first, so a queue shared between
    // the endpoints would hand over the wrong version.
    ASSERT_EQ(right.HostRead(in.data(), 1000), 64);
    EXPECT_EQ(reply_payload(in), (Bytes{0x01, 0x09, 0x09}));
    ASSERT_EQ(left.HostRead(in.data(), 1000), 64);
    EXPECT_EQ(reply_payload(in), version_reply);
}

TEST(SimHidEndpoint, UnplugWakesAWaitingReader) {
    Device device;
    HidEndpoint endpoint(device);
    std::array<std::uint8_t, 64> in{};
    int result = 0;
    // A time-out of -1 waits without limit, so only Unplug can end this read.
    std::thread reader([&] { result = endpoint.HostRead(in.data(), -1); });
    std::this_thread::sleep_for(milliseconds(20));
    endpoint.Unplug();
    reader.join();
    // The plain int may be read here because join orders the reader's write before it.
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(endpoint.Plugged());
    const Bytes report = output_report(version_frame);
    // The report itself is well formed, so the refusal comes from the unplugging.
    EXPECT_EQ(endpoint.HostWrite(report.data(), report.size()), -1);
}

} // namespace
} // namespace ostrel::sim::test
