// The serial link's port table, line settings and open failures as the POSIX system has them.
#include <termios.h>

#include <cerrno>

#include "tests/links/SerialLinkFixture.h"

using ostrel::test::INDEX_115200;
using ostrel::test::SerialLinkTest;

// Entry n names /dev/ttySn, counting from zero, and the names can be read before any port has been
// opened.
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
        link.OpenPath(pty.PortPath().c_str(), c.baudIndex);
        ASSERT_TRUE(link.IsOpen());
        termios settings{};
        // The settings are read back through the link's own descriptor, which m_hPort holds as an
        // integer, so the port need not be opened a second time.
        ASSERT_EQ(tcgetattr(static_cast<int>(link.m_hPort), &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), c.speed) << "baud index " << c.baudIndex;
        // CSIZE masks a field of several bits, so the masked value is compared with CS8 instead of
        // being tested for nonzero.
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // Frames are binary: ICRNL would turn a 0x0D byte into 0x0A, and IXON would swallow 0x11
        // and 0x13 as flow control.
        EXPECT_EQ(settings.c_iflag & (ICRNL | IXON), 0u);
        link.Close();
    }
    EXPECT_TRUE(messages.empty());
}

// Each failure shows its message and tells the caller its cause, so that a command line can say
// why without asking the system again.
TEST_F(SerialLinkTest, PortsThatCannotBeUsedAreReportedAndLeftClosed) {
    // Stays open to the end of the test, so the pty remains busy for the second case.
    CSerialLink holder;
    holder.OpenPath(pty.PortPath().c_str(), INDEX_115200);
    ASSERT_TRUE(holder.IsOpen());
    // A second terminal that nobody holds, so the bad rate is what fails and not the lock on pty.
    ostrel::test::SerialPeer free;
    struct Case {
        const char* what;
        std::string path;
        int baudIndex;
        const char* message;
        LinkOpenStatus status;
        int error;
    };
    // The first two cases fail at opening the port, the last two at setting it up: /dev/null opens
    // but has no line settings, and index 5 is one past the last rate, 4.
    const Case cases[] = {
        {"missing port", "/dev/ttyS-does-not-exist", INDEX_115200, "Not able to open com port!",
         LinkOpenStatus::not_found, ENOENT},
        {"held by another program", pty.PortPath(), INDEX_115200, "Not able to open com port!",
         LinkOpenStatus::in_use, 0},
        {"not a terminal", "/dev/null", INDEX_115200, "Error in setting the COM port!",
         LinkOpenStatus::system_error, ENOTTY},
        {"rate outside the table", free.PortPath(), 5, "Error in setting the COM port!",
         LinkOpenStatus::system_error, EINVAL},
    };
    for (const Case& c : cases) {
        // The presenter only appends, so without this the comparison below would also see earlier
        // cases' messages.
        messages.clear();
        link.OpenPath(c.path.c_str(), c.baudIndex);
        EXPECT_FALSE(link.IsOpen()) << c.what;
        EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(link.LastOpen().status, c.status) << c.what;
        EXPECT_EQ(link.LastOpen().error, c.error) << c.what;
    }
    // The rate case failed on this same port, so opening it now shows that the failure released it
    // and that the link is still usable.
    link.OpenPath(free.PortPath().c_str(), INDEX_115200);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.LastOpen().status, LinkOpenStatus::opened);
}
