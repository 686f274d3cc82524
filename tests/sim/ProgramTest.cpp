// Runs the built ostrel-sim program as a user would.
#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the environment of the test.
extern char** environ;

namespace ostrel::sim::test {
namespace {

using std::chrono::milliseconds;

const Bytes version_frame{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};

// The program with its standard output on a pipe; killed if the test leaves it running.
class SimProcess {
public:
    // Takes the arguments by value because argv points into these strings, which must stay alive
    // and unmoved until the spawn returns. When the pipe or the spawn fails, pid_ is -1 and
    // started() reports it.
    explicit SimProcess(std::vector<std::string> args) {
        args.insert(args.begin(), OSTREL_SIM_PATH);
        int fds[2];
        // With O_CLOEXEC the child keeps neither pipe end as such; the copy made by adddup2 on
        // standard output does not carry the flag and stays open.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno, and the pid is unspecified
        // after a failure, hence the reset to -1.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Only the read end is kept. With the parent's write end closed, read_line meets the end
        // of the file once the child is gone.
        out_ = fds[0];
    }
    // The wait after SIGKILL collects the child so that no zombie stays behind. The check on pid_
    // matters because kill with -1 would signal every process it may reach.
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    bool started() const { return pid_ > 0; }

    // The next line of standard output, without its line feed; empty after the time-out.
    std::string read_line(milliseconds wait = milliseconds(5000)) {
        std::string line;
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            pollfd in{out_, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is checked even when no output
            // arrives.
            if (::poll(&in, 1, 50) != 1) {
                continue;
            }
            char c = 0;
            // Reads a single byte at a time, so nothing beyond the line feed is taken from the
            // next call. At the end of the file an unfinished line is dropped and the result is
            // empty.
            if (::read(out_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return {};
    }

    // Sends `signal` and returns the exit status, or -1 if the program did not end in time.
    int stop(int signal) {
        ::kill(pid_, signal);
        return wait_exit();
    }

    int wait_exit(milliseconds wait = milliseconds(5000)) {
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child has been collected and its number may be reused, so the destructor
                // must neither signal it nor wait for it.
                pid_ = -1;
                // A program ended by a signal gives -1, the same as a time-out, so expecting 0
                // also requires an orderly exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(SimProgram, PtyPrintsAUsableSlavePath) {
    SimProcess sim({"--pty", "-v"});
    ASSERT_TRUE(sim.started());
    const std::string path = sim.read_line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Raw mode has to be set before the first write. In the usual line mode the terminal would
    // hold input back for a line end, echo it and treat 04 as end of file.
    termios mode{};
    ::tcgetattr(fd, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(fd, TCSANOW, &mode);
    ASSERT_EQ(::write(fd, version_frame.data(), version_frame.size()), 7);
    Bytes reply;
    const auto deadline = Clock::now() + milliseconds(5000);
    // A 04 inside the payload or CRC would be escaped but would still end this loop; the default
    // version reply has none, so its only 04 is the closing byte.
    while ((reply.empty() || reply.back() != FRAME_EOT) && Clock::now() < deadline) {
        pollfd in{fd, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&in, 1, 50) == 1 && ::read(fd, &byte, 1) == 1) {
            reply.push_back(byte);
        }
    }
    ::close(fd);
    EXPECT_EQ(reply_payload(reply), (Bytes{0x01, 0x01, 0x02}));

    // -v prints the request and the reply.
    EXPECT_NE(sim.read_line().find("01 10 01 21 10 10 04"), std::string::npos);
    EXPECT_NE(sim.read_line().find("-> "), std::string::npos);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(SimProgram, UdpOnPortZeroAnswersWithTheConfiguredVersion) {
    // Port 0 lets the system choose a free port, so test runs do not collide. The real number is
    // read from the first line of output.
    SimProcess sim({"--udp", "127.0.0.1:0", "--bootloader-version", "4.5"});
    ASSERT_TRUE(sim.started());
    const std::string line = sim.read_line();
    const std::string prefix = "listening on udp 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, version_frame.data(), version_frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
    pollfd in{fd, POLLIN, 0};
    Bytes reply(64);
    ssize_t got = 0;
    // The poll bounds the wait, as a lost datagram would otherwise leave recv blocked. One recv
    // returns the whole frame, because a datagram is delivered in one piece.
    if (::poll(&in, 1, 5000) == 1) {
        got = ::recv(fd, reply.data(), reply.size(), 0);
    }
    ::close(fd);
    ASSERT_GT(got, 0);
    reply.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(reply_payload(reply), (Bytes{0x01, 0x04, 0x05}));
    EXPECT_EQ(sim.stop(SIGINT), 0);
}

TEST(SimProgram, BadUsageExitsWithTwo) {
    // In order: no transport, two transports at once, an address without a port, a value that
    // --drop-replies must refuse, and a version part of 300, which does not fit the single byte it
    // has in the reply.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--udp", "127.0.0.1:0", "--pty"},
        {"--udp", "127.0.0.1"},
        {"--pty", "--drop-replies", "format:1"},
        {"--pty", "--bootloader-version", "1.300"},
    };
    for (const auto& args : cases) {
        SimProcess sim(args);
        ASSERT_TRUE(sim.started());
        // The program has to end by itself, so no signal is sent. If it kept running, the result
        // would be -1 and the destructor would kill it.
        EXPECT_EQ(sim.wait_exit(), 2) << ::testing::PrintToString(args);
    }
}

} // namespace
} // namespace ostrel::sim::test
