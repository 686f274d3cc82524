// The serial link's port table, line settings and open failures as Windows has them, on a
// pseudo-terminal that Wine maps as a COM port numbered 20 or above (a number past 9 opens
// only through the device namespace).
#include "tests/links/SerialLinkFixture.h"

#include <windows.h>

using ostrel::test::INDEX_115200;
using ostrel::test::SerialLinkTest;

TEST_F(SerialLinkTest, PortTableNamesTheSystemsSerialPorts) {
    EXPECT_STREQ(link.m_portNames[0], "\\\\.\\COM1");
    EXPECT_STREQ(link.m_portNames[9], "\\\\.\\COM10");
    EXPECT_STREQ(link.m_portNames[24], "\\\\.\\COM25");
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkTest, Opens8N1WithRtsAtTheChosenRateAndBoundedTimeOuts) {
    for (int baudIndex = 0; baudIndex < CSerialLink::BAUD_COUNT; ++baudIndex) {
        link.OpenPath(pty.PortPath().c_str(), baudIndex);
        ASSERT_TRUE(link.IsOpen());
        const HANDLE port = reinterpret_cast<HANDLE>(link.m_hPort);
        DCB settings{};
        settings.DCBlength = sizeof settings;
        ASSERT_TRUE(GetCommState(port, &settings));
        EXPECT_EQ(settings.BaudRate, CSerialLink::BAUD_RATES[baudIndex]);
        EXPECT_EQ(settings.ByteSize, 8);
        EXPECT_EQ(settings.Parity, NOPARITY);
        EXPECT_EQ(settings.StopBits, ONESTOPBIT);
        EXPECT_EQ(settings.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant,
                  static_cast<DWORD>(CSerialLink::READ_TOTAL_MS));
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant,
                  static_cast<DWORD>(CSerialLink::WRITE_TOTAL_MS));
        link.Close();
    }
    EXPECT_TRUE(messages.empty());
}

// A bare name in any case, or the device-namespace form, names the same port.
TEST_F(SerialLinkTest, PortNamesOpenBareOrWithTheDeviceNamespace) {
    const std::string name = pty.PortPath();
    ASSERT_EQ(name.compare(0, 3, "COM"), 0);
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& path : {name, lower, "\\\\.\\" + name}) {
        link.OpenPath(path.c_str(), INDEX_115200);
        EXPECT_TRUE(link.IsOpen()) << path;
        link.Close();
    }
    EXPECT_TRUE(messages.empty());
}

// Each failure shows its message and tells the caller its cause, so that a command line can say
// why without asking the system again. A port held by another program is BusyPortIsRefused.
TEST_F(SerialLinkTest, PortsThatCannotBeUsedAreReportedAndLeftClosed) {
    ostrel::test::SerialPeer free;
    struct Case {
        const char* what;
        std::string path;
        int baudIndex;
        const char* message;
        LinkOpenStatus status;
    };
    const Case cases[] = {
        {"missing port", "COM250", INDEX_115200, "Not able to open com port!",
         LinkOpenStatus::not_found},
        {"rate outside the table", free.PortPath(), 5, "Error in setting the COM port!",
         LinkOpenStatus::system_error},
    };
    for (const Case& c : cases) {
        messages.clear();
        link.OpenPath(c.path.c_str(), c.baudIndex);
        EXPECT_FALSE(link.IsOpen()) << c.what;
        EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(link.LastOpen().status, c.status) << c.what;
        EXPECT_NE(link.LastOpen().error, 0) << c.what;
    }
    link.OpenPath(free.PortPath().c_str(), INDEX_115200);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.LastOpen().status, LinkOpenStatus::opened);
}
