// Real pseudo-terminals: standard output on one (the progress bar), and serial ports that
// cannot be opened, one of them a pseudo-terminal another link holds. The whole write over a
// pseudo-terminal is a row of tests/dialog/WholeUpdateTest.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "cli/DeviceBoard.h"
#include "cli/Reporter.h"
#include "links/SerialLink.h"
#include "platform/Interrupt.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

using namespace std::chrono_literals;

// Frames that take a little time, so that the main loop sees programming under way and draws
// its bar.
void TakeTimeOverFrames(UdpSim& sim) {
    sim::TimingModel timing;
    timing.enabled = true;
    timing.eraseTime = 50ms;
    timing.programFrameTime = 2ms;
    sim.device.SetTiming(timing);
}

constexpr std::string_view CLEAR_LINE = "\r\033[K";

// A pseudo-terminal in raw mode, whose master side is drained by a thread so that the
// writer never blocks.
class Terminal {
public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(m_master, 0);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(m_slave, 0);
        termios mode{};
        ::tcgetattr(m_slave, &mode);
        ::cfmakeraw(&mode); // bytes as written, no \n to \r\n
        ::tcsetattr(m_slave, TCSANOW, &mode);
        m_reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(m_master, buffer, sizeof buffer);
                if (got <= 0)
                    break; // EIO once the slave is closed
                m_text.append(buffer, static_cast<size_t>(got));
            }
        });
    }
    ~Terminal() {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_master);
    }
    int Slave() const { return m_slave; }
    // Everything written, once the slave is closed and the master read to its end.
    std::string Finish() {
        ::close(m_slave);
        m_slave = -1;
        m_reader.join();
        return m_text;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::thread m_reader;
    std::string m_text;
};

std::vector<std::string> Split(const std::string& text, std::string_view separator) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(separator, at);
        pieces.push_back(text.substr(at, next - at));
        if (next == std::string::npos)
            return pieces;
        at = next + separator.size();
    }
}

// A station's board keeps only the devices still running: a finished device's line moves above
// the board for good, and the cursor moves that redraw a line count the live lines alone.
TEST(DeviceBoardOutput, ARetiredLineStaysAboveAndTheOthersAreStillRedrawnInPlace) {
    Terminal terminal;
    {
        cli::DeviceBoard board(terminal.Slave());
        const int first = board.AddLine("[a] starting");
        const int second = board.AddLine("[b] starting");
        const int third = board.AddLine("[c] starting");
        board.Retire(second);
        board.Show(third, "[c] Flash Erased");
        board.Show(second, "[b] drawn after it ended"); // nothing: the line has left
        board.Show(first, "[a] Flash Erased");
        board.Retire(second); // once only
    }
    EXPECT_EQ(terminal.Finish(), "[a] starting\n[b] starting\n[c] starting\n"
                                 // b leaves: the board is cleared, b written above, a and c again
                                 "\033[3A\r\033[J[b] starting\n[a] starting\n[c] starting\n"
                                 // c is the last of two live lines, a the first
                                 "\033[1A\r\033[K[c] Flash Erased\033[1B\r"
                                 "\033[2A\r\033[K[a] Flash Erased\033[2B\r");
}

TEST(TerminalOutput, TheProgressBarFollowsTheRecordsAndNeverSharesALineWithTheLog) {
    UdpSim sim;
    TakeTimeOverFrames(sim);
    Terminal terminal;
    TempDir dir;
    const int errFd = ::open(dir.Write("err", "").c_str(), O_WRONLY | O_CLOEXEC);
    const int code = RunFlashOn({"--udp", sim.Target(), "write"}, terminal.Slave(), errFd);
    ::close(errFd);
    const std::string text = terminal.Finish();
    EXPECT_EQ(code, 0);

    // Every bar is drawn from the start of a cleared line and is itself cleared before the
    // next text: splitting at the clears leaves pieces that are either a whole bar or log
    // text, never both.
    std::string log;
    std::vector<std::string> bars;
    for (const std::string& piece : Split(text, CLEAR_LINE)) {
        if (!piece.empty() && piece[0] == '[') {
            EXPECT_EQ(piece.find('\n'), std::string::npos) << "log text after a bar: " << piece;
            bars.push_back(piece);
        } else {
            log += piece;
        }
    }
    std::vector<std::string> lines = SplitLines(log);
    ASSERT_EQ(lines.size(), WRITE_LOG.size() + 1) << log;
    EXPECT_TRUE(IsSummaryLine(lines.back(), 40272)) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, WRITE_LOG);

    ASSERT_FALSE(bars.empty()) << text;
    int64_t last = -1;
    for (const std::string& bar : bars) {
        long long position = -1;
        long long range = -1;
        ASSERT_EQ(std::sscanf(bar.substr(bar.find(']') + 1).c_str(), " %lld/%lld records",
                              &position, &range),
                  2)
            << bar;
        EXPECT_EQ(range, 2606);
        EXPECT_GE(position, last);
        EXPECT_LE(position, range);
        EXPECT_LT(bar.size(), 80u); // one line of the default width, with a cell to spare
        last = position;
    }
    // The bar came between "Flash Erased" and "Programming completed".
    const size_t firstBar = text.find(std::string(CLEAR_LINE) + "[");
    EXPECT_GT(firstBar, text.find("Flash Erased\n"));
    EXPECT_LT(firstBar, text.find("Programming completed\n"));
}

TEST(TerminalOutput, ALineWrittenWhileTheBarShowsClearsItAndDrawsItAgainBelow) {
    Terminal terminal;
    cli::Reporter reporter(cli::Reporter::Settings{terminal.Slave(), terminal.Slave()});
    ASSERT_TRUE(reporter.ShowsBar());
    reporter.Progress("records", 5, 10);
    reporter.Log("log line");
    reporter.Error("error line");
    reporter.Progress("records", 10, 10);
    reporter.EndProgress();
    reporter.Log("after");
    const std::string text = terminal.Finish();
    const std::string c(CLEAR_LINE);
    const std::string half =
        "[" + std::string(20, '#') + std::string(20, '.') + "] 5/10 records  50%";
    const std::string full = "[" + std::string(40, '#') + "] 10/10 records 100%";
    EXPECT_EQ(text, c + half + c + "log line\n" + c + half + c + "error line\n" + c + half + c +
                        full + c + "after\n");
}

TEST(TerminalOutput, NoBarWhenOutputIsNotATerminal) {
    UdpSim sim;
    const FlashRun run = RunFlash({"--udp", sim.Target(), "write"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.out.find('\033'), std::string::npos);
}

// `ostrel-flash write | tee out.log`: the file gets the log alone, the terminal on standard
// error the bar.
TEST(TerminalOutput, WithOutputPipedTheBarGoesToTheTerminalOnStandardError) {
    UdpSim sim;
    TakeTimeOverFrames(sim);
    Terminal terminal;
    TempDir dir;
    const std::string outPath = dir.Write("out", "");
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CLOEXEC);
    const int code = RunFlashOn({"--udp", sim.Target(), "write"}, outFd, terminal.Slave());
    ::close(outFd);
    const std::string bars = terminal.Finish();
    EXPECT_EQ(code, 0);
    std::ifstream file(outPath);
    const std::string out{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::string> lines = SplitLines(out);
    ASSERT_EQ(lines.size(), WRITE_LOG.size() + 1) << out;
    lines.pop_back();
    EXPECT_EQ(lines, WRITE_LOG);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_NE(bars.find(std::string(CLEAR_LINE) + "["), std::string::npos) << bars;
    EXPECT_NE(bars.find("/2606 records"), std::string::npos) << bars;
    // The bar is gone from the terminal at the end.
    EXPECT_TRUE(bars.ends_with(CLEAR_LINE)) << bars;
}

// The terminal echoes Ctrl-C as "^C" where the cursor is: the watch's summary starts on the
// next line.
TEST(TerminalOutput, AWatchsSummaryStartsOnALineOfItsOwnAfterCtrlC) {
    ClearInterrupts();
    sim::SimHidBackend backend;
    Terminal terminal;
    std::thread watch(
        [&] { EXPECT_EQ(RunFlashOn({"watch"}, terminal.Slave(), terminal.Slave(), &backend), 0); });
    for (int i = 0; i < 500 && backend.Watches() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    RaiseInterrupt();
    watch.join();
    ClearInterrupts();
    const std::string text = terminal.Finish();
    EXPECT_NE(text.find("Ctrl-C to stop\n\nNo device was plugged in; nothing was written\n"),
              std::string::npos)
        << text;
}

TEST(SerialLink, APortThatCannotBeOpenedSaysWhichAndWhy) {
    sim::Device device;
    sim::PtyEndpoint held(device);
    CSerialLink holder;
    holder.OpenPath(held.SlavePath().c_str(), cli::SerialRateIndex(115200));
    ASSERT_TRUE(holder.IsOpen());
    struct Case {
        std::string path;
        std::string why;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB7", ": No such file or directory"},
        {held.SlavePath(), " (is another program using it?)"},
        {"/dev/null", ": Inappropriate ioctl for device"},
    };
    for (const Case& c : cases) {
        const FlashRun run = RunFlash({"--serial", c.path, "version"});
        EXPECT_EQ(run.exitCode, 3) << c.path;
        EXPECT_EQ(run.out, "") << c.path;
        const std::string box =
            c.path == "/dev/null" ? "Error in setting the COM port!" : "Not able to open com port!";
        EXPECT_EQ(run.ErrLines(),
                  (std::vector<std::string>{box, "serial port \"" + c.path +
                                                     "\" could not be opened" + c.why}));
    }
}

} // namespace
} // namespace ostrel::clitest
