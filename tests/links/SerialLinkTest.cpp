// The serial link over real pseudo-terminals: line settings, bounded reads and writes, and the
// messages shown when a port cannot be used.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "links/SerialLink.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A pseudo-terminal pair: the test plays the device on the master side.
class PtyPair {
public:
    PtyPair() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_slavePath = ptsname(m_master);
            termios raw{};
            tcgetattr(m_master, &raw);
            cfmakeraw(&raw);
            tcsetattr(m_master, TCSANOW, &raw);
        }
    }
    ~PtyPair() {
        if (m_master >= 0)
            close(m_master);
    }
    const std::string& SlavePath() const { return m_slavePath; }
    void Send(const Bytes& bytes) const {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    Bytes Receive(size_t count, int timeoutMs = 1000) const {
        Bytes got;
        const auto start = Clock::now();
        while (got.size() < count && ElapsedMs(start) < timeoutMs) {
            pollfd ready{m_master, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            uint8_t buffer[512];
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int m_master = -1;
    std::string m_slavePath;
};

class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.SlavePath().empty()) << "no pseudo-terminal available";
        SetMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }

    PtyPair pty;
    CSerialLink link;
    std::vector<std::string> messages;
};

constexpr int BAUD_115200 = 4;

} // namespace

TEST_F(SerialLinkTest, PortTableNamesTheSystemsSerialPorts) {
    EXPECT_STREQ(link.m_portNames[0], "/dev/ttyS0");
    EXPECT_STREQ(link.m_portNames[9], "/dev/ttyS9");
    EXPECT_STREQ(link.m_portNames[24], "/dev/ttyS24");
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkTest, OpensRaw8N1AtTheChosenRate) {
    struct Case {
        int baudIndex;
        speed_t speed;
    };
    for (const Case c :
         {Case{0, B9600}, Case{1, B19200}, Case{2, B38400}, Case{3, B57600}, Case{4, B115200}}) {
        link.OpenPath(pty.SlavePath().c_str(), c.baudIndex);
        ASSERT_TRUE(link.IsOpen());
        termios settings{};
        ASSERT_EQ(tcgetattr(link.m_hPort, &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), c.speed) << "baud index " << c.baudIndex;
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
        link.Close();
    }
    EXPECT_TRUE(messages.empty());
}

// Each failure shows its message and tells the caller its cause, so that a command line can say
// why without asking the system again.
TEST_F(SerialLinkTest, PortsThatCannotBeUsedAreReportedAndLeftClosed) {
    CSerialLink holder;
    holder.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(holder.IsOpen());
    PtyPair free;
    struct Case {
        const char* what;
        std::string path;
        int baudIndex;
        const char* message;
        LinkOpenStatus status;
        int error;
    };
    const Case cases[] = {
        {"missing port", "/dev/ttyS-does-not-exist", BAUD_115200, "Not able to open com port!",
         LinkOpenStatus::not_found, ENOENT},
        {"held by another program", pty.SlavePath(), BAUD_115200, "Not able to open com port!",
         LinkOpenStatus::in_use, 0},
        {"not a terminal", "/dev/null", BAUD_115200, "Error in setting the COM port!",
         LinkOpenStatus::system_error, ENOTTY},
        {"rate outside the table", free.SlavePath(), 5, "Error in setting the COM port!",
         LinkOpenStatus::system_error, EINVAL},
    };
    for (const Case& c : cases) {
        messages.clear();
        link.OpenPath(c.path.c_str(), c.baudIndex);
        EXPECT_FALSE(link.IsOpen()) << c.what;
        EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(link.LastOpen().status, c.status) << c.what;
        EXPECT_EQ(link.LastOpen().error, c.error) << c.what;
    }
    messages.clear();
    link.Open(CSerialLink::PORT_COUNT, BAUD_115200);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(messages, std::vector<std::string>{"Not able to open com port!"});
    EXPECT_EQ(link.LastOpen().status, LinkOpenStatus::not_found);

    link.OpenPath(free.SlavePath().c_str(), BAUD_115200);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.LastOpen().status, LinkOpenStatus::opened);
}

TEST_F(SerialLinkTest, BusyPortIsRefused) {
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    CSerialLink second;
    second.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(messages, std::vector<std::string>{"Not able to open com port!"});
}

TEST_F(SerialLinkTest, ReopenClosesFirstAndAFailedReopenLeavesItClosed) {
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    // Reopening the same port works only if the first handle was released before.
    link.OpenPath(pty.SlavePath().c_str(), 0);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(messages.empty());
    link.OpenPath("/dev/ttyS-does-not-exist", BAUD_115200);
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkTest, WriteSendsTheWholeFrame) {
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    Bytes frame(282);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    EXPECT_NE(link.Write(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_EQ(pty.Receive(frame.size()), frame);
}

TEST_F(SerialLinkTest, ReadWithNothingWaitingReturnsAfterAboutFiveMs) {
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    uint8_t buffer[256];
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(buffer, 245), 0);
    const long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, CSerialLink::READ_TOTAL_MS - 1);
    EXPECT_LT(elapsed, 200);
}

TEST_F(SerialLinkTest, ReadStopsAtSizeAndTheNextReadTakesTheRest) {
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    Bytes sent(300);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i);
    pty.Send(sent);
    Bytes got;
    uint8_t buffer[256];
    const auto start = Clock::now();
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
    const int holder = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    pty.Send({0x01, 0x10, 0x01, 0x10, 0x01, 0x02, 0x43, 0x24, 0x04});
    usleep(20000);
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    uint8_t buffer[256];
    EXPECT_EQ(link.Read(buffer, 245), 0);
    pty.Send({0x55});
    const auto start = Clock::now();
    uint16_t got = 0;
    while (got == 0 && ElapsedMs(start) < 1000)
        got = link.Read(buffer, 245);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(buffer[0], 0x55);
    close(holder);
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
    link.OpenPath(pty.SlavePath().c_str(), BAUD_115200);
    ASSERT_TRUE(link.IsOpen());
    pty.Send({0x01, 0x10, 0x01});
    usleep(20000);
    uint8_t buffer[256];
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(buffer, 245), 3);
    EXPECT_LT(ElapsedMs(start), CSerialLink::READ_TOTAL_MS - 1);
}
