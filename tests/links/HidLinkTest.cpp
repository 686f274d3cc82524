// CHidLink through the HID seam, with simulated devices behind it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "links/HidLink.h"
#include "platform/SystemNames.h"
#include "sim/Device.h"
#include "sim/FrameCodec.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/HexText.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/MessageRecorder.h"

namespace {

using ostrel::sim::SimHidBackend;
using ostrel::test::MessageBoxRecorder;
using ostrel::test::MessageRecorder;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint16_t VID = OSTREL_USB_VID;
constexpr uint16_t PID = OSTREL_USB_PID;

// The cast drops fractions of a millisecond, so the result is never more than the time that
// passed. The steady clock keeps it free of changes to the system time.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// A frame with the single command byte 1, which the simulated device answers. Tests use it
// wherever they need a reply waiting to be read.
std::vector<uint8_t> VersionRequest() {
    const uint8_t payload[] = {1};
    return ostrel::sim::EncodeFrame(payload);
}

// One simulated device behind the seam, and a link that has not opened it yet.
class HidLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_link.SetBackend(&m_backend);
        m_backend.AddDevice(m_endpoint);
        m_backend.RecordWrites(true);
    }

    // Open returns an int, and only 1 counts as success here.
    bool OpenDefault() { return m_link.Open(VID, PID, &m_window) == 1; }

    ostrel::sim::Device m_device;
    ostrel::sim::HidEndpoint m_endpoint{m_device, "/dev/hidraw3"};
    SimHidBackend m_backend;
    MessageRecorder m_window;
    MessageBoxRecorder m_boxes;
    // Declared last and so destroyed first, while the backend it may still have open is installed
    // and alive.
    CHidLink m_link;
};

// ---- writing -------------------------------------------------------------------------------

struct SplitCase {
    uint16_t length;
    int result;           // what Write returns
    size_t reports;       // output reports the device gets
    size_t lastDataBytes; // data bytes in the last report; the rest of it is 0xFF
};

class HidWriteSplitTest : public HidLinkTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(HidWriteSplitTest, FrameIsCarriedInReportsOf64DataBytes) {
    const SplitCase c = GetParam();
    ASSERT_TRUE(OpenDefault());
    // Never 0xFF, so that data and filler cannot be mistaken for each other.
    std::vector<uint8_t> data(200);
    // The values run from 0x20 to 0x7F and repeat after 96 bytes, not after 64. Reports sent twice
    // or in the wrong order therefore show: byte 0 is 0x20, byte 64 is 0x60.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x20 + i % 0x60);

    EXPECT_EQ(m_link.Write(data.data(), c.length), c.result);

    const auto reports = m_backend.WrittenReports();
    ASSERT_EQ(reports.size(), c.reports);
    for (size_t r = 0; r < reports.size(); ++r) {
        const auto& report = reports[r];
        // One byte for the report ID and 64 bytes of data. The ID is 0, as for a device without
        // numbered reports.
        ASSERT_EQ(report.size(), 65u) << "report " << r;
        EXPECT_EQ(report[0], 0) << "report ID of report " << r;
        // All reports but the last must be full. For 65 bytes, report 0 carries 64 and report 1
        // carries one byte and 63 of filler.
        const size_t dataBytes = r + 1 == reports.size() ? c.lastDataBytes : 64;
        for (size_t i = 0; i < 64; ++i) {
            const uint8_t expected = i < dataBytes ? data[r * 64 + i] : 0xFF;
            ASSERT_EQ(report[1 + i], expected) << "report " << r << ", byte " << i;
        }
    }
}

// The lengths sit at the edges: 0 sends nothing and returns 0, 64 fills one report without an
// empty one after it, 65 needs a second, and 130 is 64 + 64 + 2.
INSTANTIATE_TEST_SUITE_P(Lengths, HidWriteSplitTest,
                         ::testing::Values(SplitCase{0, 0, 0, 0}, SplitCase{1, 1, 1, 1},
                                           SplitCase{64, 1, 1, 64}, SplitCase{65, 1, 2, 1},
                                           SplitCase{130, 1, 3, 2}));

TEST_F(HidLinkTest, WholeFrameSplitAcrossReportsReachesTheDevice) {
    ASSERT_TRUE(OpenDefault());
    // A program frame long enough to need three reports; the device must decode it whole.
    std::vector<uint8_t> payload = {3, 2, 0, 0, 4, 0x1D, 0x00, 0xDD};
    // The payload so far is command 3 and an address record for 0x1D00, whose checksum is 0x100 -
    // (0x02 + 0x04 + 0x1D) = 0xDD. Each round adds a data record of 4 + 16 + 1 = 21 bytes, so the
    // payload grows to 8 + 8 * 21 = 176 bytes.
    for (uint8_t r = 0; r < 8; ++r) {
        std::vector<uint8_t> data(16);
        for (uint8_t i = 0; i < 16; ++i)
            data[i] = static_cast<uint8_t>(r + i * 3);
        const std::vector<uint8_t> record =
            hextext::RecordBytes(0x00, static_cast<uint16_t>(r * 16), data);
        payload.insert(payload.end(), record.begin(), record.end());
    }
    const auto frame = ostrel::sim::EncodeFrame(payload);
    // Two reports carry 128 bytes, so a longer frame is sure to need a third.
    ASSERT_GT(frame.size(), 128u);

    EXPECT_EQ(m_link.Write(frame.data(), static_cast<int>(frame.size())), 1);

    const auto log = m_device.Log();
    ASSERT_EQ(log.size(), 2u); // the frame, then the device's acknowledgement
    EXPECT_TRUE(log[0].crcOk);
    // The filler of the last report must not become part of the frame the device sees.
    EXPECT_EQ(log[0].raw, frame);
    EXPECT_EQ(m_device.RecordErrorCount(), 0u);
}

TEST_F(HidLinkTest, WriteAndReadOnAClosedLinkTouchNothing) {
    const auto frame = VersionRequest();
    uint8_t buffer[256];
    const auto start = Clock::now();
    EXPECT_EQ(m_link.Write(frame.data(), static_cast<int>(frame.size())), 0);
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    // A closed link answers at once; neither call may wait as a read on an open link does.
    EXPECT_LT(ElapsedMs(start), 50);
    EXPECT_TRUE(m_backend.WrittenReports().empty());
    // Neither call may open the device by itself.
    EXPECT_EQ(m_backend.OpenAttempts(m_endpoint.Path()), 0);
}

TEST_F(HidLinkTest, NullBuffersAreRefusedOnAnOpenLink) {
    ASSERT_TRUE(OpenDefault());
    EXPECT_EQ(m_link.Write(nullptr, 10), 0);
    EXPECT_EQ(m_link.Read(nullptr, 245), 0);
    // The refused write must not send a report of filler either.
    EXPECT_TRUE(m_backend.WrittenReports().empty());
}

// ---- reading -------------------------------------------------------------------------------

// The link reads the same over a backend whose read cannot be woken (hidapi's: the link waits
// in slices) and over one that waits on the link's wake-up beside its read (Windows').
struct ReadCase {
    const char* name;
    bool wakeableRead;
};

class HidReadTest : public HidLinkTest, public ::testing::WithParamInterface<ReadCase> {
protected:
    void SetUp() override {
        HidLinkTest::SetUp();
        m_backend.OfferWakeableRead(GetParam().wakeableRead);
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, HidReadTest,
                         ::testing::Values(ReadCase{"SlicedRead", false},
                                           ReadCase{"WakeableRead", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HidReadTest, ReadDeliversTheWholeInputReport) {
    ASSERT_TRUE(OpenDefault());
    m_device.SetVersion(3, 7);
    const auto request = VersionRequest();
    m_link.Write(request.data(), static_cast<int>(request.size()));

    uint8_t buffer[256];
    std::memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(m_link.Read(buffer, 245), 64);

    const uint8_t answer[] = {1, 3, 7};
    const auto reply = ostrel::sim::EncodeFrame(answer);
    ASSERT_LE(reply.size(), 64u);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(buffer[i], i < reply.size() ? reply[i] : 0xFF) << "byte " << i;
    EXPECT_EQ(buffer[64], 0xAB) << "Read wrote past the report";
}

TEST_P(HidReadTest, ReadWithNothingToReadWaitsItsTimeOutAndLeavesNoReadPending) {
    ASSERT_TRUE(OpenDefault());
    uint8_t buffer[256];
    const auto start = Clock::now();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    const long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, CHidLink::READ_TIMEOUT_MS);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(m_backend.ReadsInProgress(), 0);

    // A reply that comes after the timed-out read belongs whole to the next one.
    const auto request = VersionRequest();
    m_link.Write(request.data(), static_cast<int>(request.size()));
    EXPECT_EQ(m_link.Read(buffer, 245), 64);
    EXPECT_EQ(buffer[0], ostrel::sim::FRAME_SOH);
    EXPECT_EQ(m_endpoint.PendingReports(), 0u);
}

TEST_F(HidLinkTest, ReadIntoABufferSmallerThanAReportGetsNothing) {
    ASSERT_TRUE(OpenDefault());
    const auto request = VersionRequest();
    m_link.Write(request.data(), static_cast<int>(request.size()));

    uint8_t buffer[64];
    std::memset(buffer, 0xAB, sizeof buffer);
    // A report is delivered whole or not at all: 63 bytes of room give 0 and leave the buffer
    // untouched.
    EXPECT_EQ(m_link.Read(buffer, 63), 0);
    EXPECT_EQ(buffer[0], 0xAB);
    // The report is still there for a read that can take it.
    EXPECT_EQ(m_link.Read(buffer, 64), 64);
    EXPECT_EQ(buffer[0], ostrel::sim::FRAME_SOH);
}

// A wake-up from another thread ends the wait at once, and one given while no read waits ends
// the next read at once: a request staged meanwhile goes out without waiting out a read.
TEST_P(HidReadTest, AWakeUpEndsTheReadsWait) {
    ASSERT_TRUE(OpenDefault());
    // An answer is awaited (the wait a hidapi backend takes in slices), and none comes.
    m_link.AwaitAnswer(true);
    uint8_t buffer[256];
    std::thread waker([this] {
        std::this_thread::sleep_for(milliseconds(30));
        m_link.Wake();
    });
    auto start = Clock::now();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    EXPECT_LT(ElapsedMs(start), 80);
    waker.join();

    m_link.Wake();
    start = Clock::now();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    EXPECT_LT(ElapsedMs(start), 50);
    // Taken: the read after it waits its time again.
    start = Clock::now();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    EXPECT_GE(ElapsedMs(start), CHidLink::READ_TIMEOUT_MS - 10);
}

TEST_P(HidReadTest, ReadFromAnUnpluggedDeviceStillTakesItsTimeOut) {
    ASSERT_TRUE(OpenDefault());
    m_endpoint.Unplug();
    uint8_t buffer[256];
    // The system fails at once on a device that is gone; the worker must not spin on it.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(m_link.Read(buffer, 245), 0);
        EXPECT_GE(ElapsedMs(start), CHidLink::READ_TIMEOUT_MS - 10) << "read " << i;
    }
}

// A wake-up that a read has taken is spent: when the device then fails, the read after it
// still waits out its time rather than ending at once on the old wake-up.
TEST_P(HidReadTest, AWakeUpTakenBeforeTheDeviceFailedEndsNoLaterRead) {
    ASSERT_TRUE(OpenDefault());
    m_link.AwaitAnswer(true);
    uint8_t buffer[256];
    m_link.Wake();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    m_endpoint.Unplug();
    const auto start = Clock::now();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    EXPECT_GE(ElapsedMs(start), CHidLink::READ_TIMEOUT_MS - 10);
}

// While an answer is awaited, the read ends once the tick count has passed the time the
// reader's next try falls due, and never waits longer than its own time-out; with no answer
// awaited the bound no longer holds.
TEST_P(HidReadTest, TheReadEndsWhenTheNextTryFallsDue) {
    ASSERT_TRUE(OpenDefault());
    struct Case {
        int32_t dueInMs; // from now; negative: already past
        long minMs;
        long maxMs;
    };
    const Case cases[] = {
        {30, 30, 30 + 40},
        {-5, 0, 40},
        {1000, CHidLink::READ_TIMEOUT_MS, CHidLink::READ_TIMEOUT_MS + 40},
    };
    uint8_t buffer[256];
    for (const Case& c : cases) {
        m_link.AwaitAnswer(true);
        m_link.NextTryDueAfter(GetTickCount() + static_cast<uint32_t>(c.dueInMs));
        const auto start = Clock::now();
        EXPECT_EQ(m_link.Read(buffer, 245), 0);
        const long elapsed = ElapsedMs(start);
        EXPECT_GE(elapsed, c.minMs) << "due in " << c.dueInMs << " ms";
        EXPECT_LE(elapsed, c.maxMs) << "due in " << c.dueInMs << " ms";
    }
    m_link.AwaitAnswer(true);
    m_link.NextTryDueAfter(GetTickCount() + 10);
    m_link.AwaitAnswer(false);
    const auto start = Clock::now();
    EXPECT_EQ(m_link.Read(buffer, 245), 0);
    EXPECT_GE(ElapsedMs(start), CHidLink::READ_TIMEOUT_MS - 10);
}

// ---- finding and opening -------------------------------------------------------------------

TEST_F(HidLinkTest, OpenRecordsThePathAndCloseKeepsIt) {
    ASSERT_TRUE(OpenDefault());
    EXPECT_TRUE(m_link.IsOpen());
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw3");
    EXPECT_EQ(m_backend.OpenHandles(), 1);
    EXPECT_EQ(m_boxes.Count(), 0u);

    m_link.Close();
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw3");
}

TEST_F(HidLinkTest, FailedOpenKeepsThePathOfTheDeviceFoundLast) {
    ASSERT_TRUE(OpenDefault());
    m_link.Close();
    EXPECT_EQ(m_link.Open(0x4D2, 0x1F, &m_window), 0);
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw3");
}

TEST_F(HidLinkTest, TheFirstOfTwoDevicesWithTheSameIdsIsOpened) {
    ostrel::sim::Device secondDevice;
    ostrel::sim::HidEndpoint second{secondDevice, "/dev/hidraw9"};
    m_backend.AddDevice(second);

    ASSERT_TRUE(OpenDefault());
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw3");
    EXPECT_EQ(m_backend.OpenAttempts("/dev/hidraw9"), 0);
    const auto request = VersionRequest();
    m_link.Write(request.data(), static_cast<int>(request.size()));
    EXPECT_EQ(m_device.Log().size(), 2u);
    EXPECT_TRUE(secondDevice.Log().empty());
}

TEST_F(HidLinkTest, ADeviceThatCannotBeOpenedIsPassedOver) {
    ostrel::sim::Device secondDevice;
    ostrel::sim::HidEndpoint second{secondDevice, "/dev/hidraw9"};
    m_backend.AddDevice(second);
    m_backend.RefuseOpen(m_endpoint.Path(), EBUSY);

    ASSERT_TRUE(OpenDefault());
    EXPECT_EQ(m_link.DevicePath(), "/dev/hidraw9");
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(m_link.LastOpen().status, LinkOpenStatus::opened);
}

// Three devices with the same IDs, told apart by path, serial number and location; a choice
// opens the one it names, or none, and never the first in its place.
struct ChoiceCase {
    HidDeviceChoice choice;
    const char* opened; // null: none matches
    const char* message;
};

class HidChoiceTest : public HidLinkTest, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    void SetUp() override {
        HidLinkTest::SetUp();
        m_endpoint.Describe({"SN-A", "", "", 0, "1-1"});
        m_b.Describe({"SN-B", "", "", 0, "1-2.1"});
        m_c.Describe({"SN-C", "", "", 0, "1-2.2"});
        m_backend.AddDevice(m_b);
        m_backend.AddDevice(m_c);
    }
    ostrel::sim::HidEndpoint m_b{m_device, "/dev/hidraw5"};
    ostrel::sim::HidEndpoint m_c{m_device, "/dev/hidraw7"};
};

TEST_P(HidChoiceTest, OpensOnlyTheChosenDevice) {
    const ChoiceCase c = GetParam();
    m_link.SetDeviceChoice(c.choice);
    const bool opened = m_link.Open(VID, PID, &m_window) == 1;
    EXPECT_EQ(opened, c.opened != nullptr);
    if (c.opened != nullptr) {
        EXPECT_EQ(m_link.DevicePath(), c.opened);
        EXPECT_EQ(m_link.OpenedDevice().path, c.opened);
        EXPECT_EQ(m_backend.OpenHandles(), 1);
        EXPECT_EQ(m_boxes.Count(), 0u);
        return;
    }
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    // Not one device was tried.
    for (const char* path : {"/dev/hidraw3", "/dev/hidraw5", "/dev/hidraw7"})
        EXPECT_EQ(m_backend.OpenAttempts(path), 0) << path;
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(m_link.LastOpen().status, LinkOpenStatus::not_found);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HidChoiceTest,
    ::testing::Values(
        ChoiceCase{{}, "/dev/hidraw3", ""},
        ChoiceCase{{"/dev/hidraw5", "", ""}, "/dev/hidraw5", ""},
        ChoiceCase{{"", "SN-C", ""}, "/dev/hidraw7", ""},
        ChoiceCase{{"", "", "1-2.1"}, "/dev/hidraw5", ""},
        ChoiceCase{{"/dev/hidraw7", "SN-C", "1-2.2"}, "/dev/hidraw7", ""},
        ChoiceCase{{"", "SN-D", ""},
                   nullptr,
                   "USB Device with VID= 0x1209 and PID= 0x4F54 with serial number \"SN-D\" is "
                   "not found"},
        // Each key matches a device, but not the same one.
        ChoiceCase{{"/dev/hidraw5", "SN-B", "1-2.2"},
                   nullptr,
                   "USB Device with VID= 0x1209 and PID= 0x4F54 at /dev/hidraw5 with serial "
                   "number \"SN-B\" at USB location 1-2.2 is not found"},
        // A serial number or location is not a prefix: "1-2" is the hub, not a device on it.
        ChoiceCase{{"", "", "1-2"},
                   nullptr,
                   "USB Device with VID= 0x1209 and PID= 0x4F54 at USB location 1-2 is not found"},
        ChoiceCase{{"", "SN", ""},
                   nullptr,
                   "USB Device with VID= 0x1209 and PID= 0x4F54 with serial number \"SN\" is "
                   "not found"}));

TEST_F(HidLinkTest, AChosenDeviceThatCannotBeOpenedIsNotReplacedByAnother) {
    ostrel::sim::HidEndpoint second{m_device, "/dev/hidraw9"};
    second.Describe({"SN-B", "", "", 0, ""});
    m_backend.AddDevice(second);
    m_backend.RefuseOpen("/dev/hidraw9", EBUSY);
    m_link.SetDeviceChoice({"", "SN-B", ""});

    EXPECT_EQ(m_link.Open(VID, PID, &m_window), 0);
    EXPECT_EQ(m_backend.OpenAttempts(m_endpoint.Path()), 0);
    EXPECT_EQ(m_link.LastOpen().status, LinkOpenStatus::system_error);
}

// A present device that fails for a reason other than permissions is shown as not found, but
// callers learn that it was there and why it failed.
TEST_F(HidLinkTest, APresentDeviceThatFailsToOpenReportsTheSystemsError) {
    m_backend.RefuseOpen(m_endpoint.Path(), EBUSY);

    EXPECT_EQ(m_link.Open(VID, PID, &m_window), 0);
    // The status separates this case from not_found, although the message box shows the same text
    // for both.
    EXPECT_EQ(m_link.LastOpen().status, LinkOpenStatus::system_error);
    EXPECT_EQ(m_link.LastOpen().error, EBUSY);
    const auto texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("is not found"), std::string::npos) << texts[0];
}

// The IDs are 32 bits wide because two of the cases lie above 0xFFFF.
struct NotFoundCase {
    uint32_t vendorId;
    uint32_t productId;
    const char* message;
};

class HidNotFoundTest : public HidLinkTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(HidNotFoundTest, OpenShowsTheNotFoundMessageAndStaysClosed) {
    const NotFoundCase c = GetParam();
    EXPECT_EQ(m_link.Open(c.vendorId, c.productId, &m_window), 0);
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    EXPECT_TRUE(m_link.DevicePath().empty());
    const auto boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_EQ(m_link.LastOpen().status, LinkOpenStatus::not_found);
}

// The simulated device has the build's IDs; an argument above 0xFFFF must not match its
// 16-bit ID by truncation.
INSTANTIATE_TEST_SUITE_P(
    Ids, HidNotFoundTest,
    ::testing::Values(
        NotFoundCase{0x4D2, 0x1F, "USB Device with VID= 0x4D2 and PID= 0x1F is not found"},
        NotFoundCase{0x10000u + VID, PID,
                     "USB Device with VID= 0x11209 and PID= 0x4F54 is not found"},
        NotFoundCase{VID, 0x10000u + PID,
                     "USB Device with VID= 0x1209 and PID= 0x14F54 is not found"},
        NotFoundCase{PID, VID, "USB Device with VID= 0x4F54 and PID= 0x1209 is not found"}));

TEST_F(HidLinkTest, ADeviceThatRefusesAccessGetsItsOwnMessage) {
    m_backend.RefuseOpen(m_endpoint.Path(), EACCES);

    EXPECT_EQ(m_link.Open(VID, PID, &m_window), 0);
    EXPECT_FALSE(m_link.IsOpen());
    // Tried again for a while: the permission rule may not have been applied yet.
    EXPECT_GT(m_backend.OpenAttempts(m_endpoint.Path()), 1);
    const auto texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find("is not found"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("/dev/hidraw3"), std::string::npos) << texts[0];
#if defined(_WIN32)
    // No udev on Windows (and no permissions on its HID devices: its own backend never says so).
    EXPECT_EQ(texts[0].find("udev"), std::string::npos) << texts[0];
#else
    // Run from the build tree, where no rule is installed: the rule by name, and the README
    // says where it lies. Never the source tree's path, which is the build machine's.
    EXPECT_NE(texts[0].find("\nInstall the udev rule 60-ostrel.rules (see README)"),
              std::string::npos)
        << texts[0];
#endif
    EXPECT_EQ(m_link.LastOpen().status, LinkOpenStatus::not_accessible);
}

TEST_F(HidLinkTest, ADeviceThatRefusesOnlyItsFirstOpenIsOpenedWithoutAMessage) {
    // The third argument limits the refusal to one attempt.
    m_backend.RefuseOpen(m_endpoint.Path(), EACCES, 1);

    EXPECT_EQ(m_link.Open(VID, PID, &m_window), 1);
    EXPECT_TRUE(m_link.IsOpen());
    // One refused attempt and the one that succeeded; after that there is no further try.
    EXPECT_EQ(m_backend.OpenAttempts(m_endpoint.Path()), 2);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// ---- matching a removed device and closing --------------------------------------------------

TEST_F(HidLinkTest, MatchesDevicePathIgnoresLetterCaseAndOutlivesClose) {
    EXPECT_FALSE(m_link.MatchesDevicePath("/dev/hidraw3")) << "before any device was found";
    // No path is recorded yet, so a plain comparison would find two empty strings equal. An empty
    // path must match nothing.
    EXPECT_FALSE(m_link.MatchesDevicePath(""));
    EXPECT_FALSE(m_link.MatchesDevicePath(nullptr));

    ASSERT_TRUE(OpenDefault());
    EXPECT_TRUE(m_link.MatchesDevicePath("/dev/hidraw3"));
    EXPECT_TRUE(m_link.MatchesDevicePath("/DEV/HIDRAW3"));
    // The whole path counts: neither a longer one that begins with it nor a shorter one that it
    // begins with may match.
    EXPECT_FALSE(m_link.MatchesDevicePath("/dev/hidraw30"));
    EXPECT_FALSE(m_link.MatchesDevicePath("/dev/hidraw"));
    EXPECT_FALSE(m_link.MatchesDevicePath(""));

    m_link.Close();
    EXPECT_TRUE(m_link.MatchesDevicePath("/Dev/HidRaw3"));
}

TEST_F(HidLinkTest, CloseTwiceAndCloseAfterAFailedOpenCloseNothing) {
    // The link has never been open here, so this must not hand any handle to the backend.
    m_link.Close();
    EXPECT_EQ(m_link.Open(0x4D2, 0x1F, &m_window), 0);
    m_link.Close();
    ASSERT_TRUE(OpenDefault());
    m_link.Close();
    m_link.Close();
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    // A second close of the same device would be counted here, even though no handle is left open.
    EXPECT_EQ(m_backend.BadCloses(), 0);
}

TEST_F(HidLinkTest, OpenOnAnOpenLinkReleasesTheEarlierDevice) {
    ASSERT_TRUE(OpenDefault());
    ASSERT_TRUE(OpenDefault());
    // If the second Open kept the first handle, the count would be 2, and the single Close below
    // could not bring it to 0.
    EXPECT_EQ(m_backend.OpenHandles(), 1);
    m_link.Close();
    EXPECT_EQ(m_backend.OpenHandles(), 0);
    EXPECT_EQ(m_backend.BadCloses(), 0);
}

} // namespace
