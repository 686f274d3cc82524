/*
 * Drives the command-line flasher from tests in two ways: inside the test process, or as a spawned
 * child. In-process, arguments go through Parse to RunFlashOn, while RunFlash captures both output
 * streams in memory files and returns them with the exit code. ChildProcess keeps both pipes of a
 * real program; its reading calls append to the same two buffers, and the wait status tells
 * whether the child may still be signalled. The remaining helpers turn firmware text, frame
 * payloads and the simulated device's log into values a test can compare.
 */
#include "tests/cli/CliHarness.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Reporter.h"
#include "firmware/HexDigits.h"
#include "platform/Resources.h"

namespace ostrel::clitest {

namespace {

std::string ReadAll(int fd) {
    // The writer left the file offset at the end, so reading must start again from zero.
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

} // namespace

const std::vector<std::string> WRITE_LOG = {
    "Please reset device and invoke bootloader",
    "Device connected",
    "Bootloader Firmware Version: 1.2",
    "Hex file loaded successfully",
    "Flash Erased",
    "Programming completed",
    "Verification successfull",
};

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". A carriage return stays part of its line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::vector<std::string> FlashRun::OutLines() const {
    return SplitLines(out);
}

std::vector<std::string> FlashRun::ErrLines() const {
    return SplitLines(err);
}

Parsed Parse(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which must stay unchanged until parsing is over.
    // The program name fills slot 0, where a real argv has it.
    std::vector<const char*> argv{"ostrel-flash"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    Parsed parsed;
    std::ostringstream out;
    std::ostringstream err;
    parsed.code =
        cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

int RunFlashOn(const std::vector<std::string>& args, int outFd, int errFd, HidBackend* hidBackend) {
    Parsed parsed = Parse(args);
    // A code that is set ends the run, even when it is 0; only an unset one lets the command
    // start.
    if (parsed.code) {
        [[maybe_unused]] ssize_t w1 = ::write(outFd, parsed.out.data(), parsed.out.size());
        [[maybe_unused]] ssize_t w2 = ::write(errFd, parsed.err.data(), parsed.err.size());
        return *parsed.code;
    }
    cli::Options& options = parsed.options;
    // Set after parsing, because the backend is an object of the test and has no form on the
    // command line.
    options.hidBackend = hidBackend;
    cli::Reporter reporter(
        cli::Reporter::Settings{outFd, errFd, options.json, options.quiet, options.trace});
    return cli::RunCommand(options, reporter);
}

FlashRun RunFlash(const std::vector<std::string>& args, HidBackend* hidBackend) {
    // Memory files rather than pipes: the command runs on this thread and nothing reads until it
    // returns, so a full pipe would block it for good.
    const int outFd = ::memfd_create("ostrel-flash-out", MFD_CLOEXEC);
    const int errFd = ::memfd_create("ostrel-flash-err", MFD_CLOEXEC);
    if (outFd < 0 || errFd < 0)
        throw std::runtime_error("memfd_create failed");
    FlashRun run;
    run.exitCode = RunFlashOn(args, outFd, errFd, hidBackend);
    run.out = ReadAll(outFd);
    run.err = ReadAll(errFd);
    ::close(outFd);
    ::close(errFd);
    return run;
}

// The whole line must match, but time and rate are checked for form only. For 1024 bytes, "Wrote
// 1024 bytes in 0.50 s (2.0 KiB/s)" passes.
bool IsSummaryLine(const std::string& line, uint32_t bytes) {
    // POSIX regular expressions through GoogleTest: std::regex draws false warnings from GCC 12.
    return ::testing::Value(line, ::testing::MatchesRegex("Wrote " + std::to_string(bytes) +
                                                          " bytes in [0-9]+\\.[0-9]{2} s "
                                                          "\\([0-9]+\\.[0-9] KiB/s\\)"));
}

std::string BuiltInFirmware() {
    const ResourceView view = FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
    return std::string(reinterpret_cast<const char*>(view.data), view.size);
}

std::vector<std::vector<uint8_t>> HexRecords(std::string_view text) {
    std::vector<std::vector<uint8_t>> records;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty() || line[0] != ':')
            continue;
        std::vector<uint8_t> bytes;
        // Stops before an unpaired last character, so a trailing carriage return does no harm:
        // ":00000001FF\r" gives 00 00 00 01 FF. A pair that is not hex ends the record with the
        // bytes read so far.
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = HexDigitValue(line[i]);
            const int lo = HexDigitValue(line[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        records.push_back(bytes);
    }
    return records;
}

std::vector<std::vector<uint8_t>> SplitRecords(const std::vector<uint8_t>& payload) {
    std::vector<std::vector<uint8_t>> records;
    size_t at = 1; // after the command byte
    while (at < payload.size()) {
        // A record is its data plus five bytes: length, two of address, type and checksum. A
        // length byte of 2 thus takes 7 bytes. The cap at the remaining bytes keeps a cut-off last
        // record inside the payload.
        const size_t length = std::min<size_t>(payload[at] + 5u, payload.size() - at);
        records.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                             payload.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return records;
}

// Command 0 selects every command. Frames with a bad CRC or no payload are left out, so payload[0]
// can be read below.
std::vector<sim::LogEntry> Received(const sim::Device& device, uint8_t command) {
    std::vector<sim::LogEntry> frames;
    for (const sim::LogEntry& entry : device.Log()) {
        if (entry.direction != sim::LogEntry::Direction::received || !entry.crcOk ||
            entry.payload.empty())
            continue;
        if (command == 0 || entry.payload[0] == command)
            frames.push_back(entry);
    }
    return frames;
}

bool WaitUntilAppStarted(const sim::Device& device) {
    // At most 200 sleeps of 10 ms, about two seconds; the final query also catches a start during
    // the last sleep.
    for (int i = 0; i < 200 && !device.AppStarted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return device.AppStarted();
}

TempDir::TempDir() {
    std::random_device random;
    // Process ID and random number together keep test programs running side by side out of each
    // other's directories.
    m_path = std::filesystem::temp_directory_path() /
             ("ostrel-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view content) const {
    const std::filesystem::path file = m_path / name;
    // Binary mode keeps line endings as given. The stream closes on return, so the content is
    // written out before the caller uses the path.
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file.string();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose the close-on-exec flag, so the child keeps them as its standard streams
    // while the original pipe ends vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // No PATH search takes place: argv[0] must name the program file itself. Failure comes back as
    // the return value. The parent then closes its write ends, since otherwise the pipes would
    // never report a hang-up.
    const int failed = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (failed != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    m_pid = pid;
}

ChildProcess::~ChildProcess() {
    // A negative status means the child has not been reaped. Once it has, its process ID may
    // belong to another process and must not be signalled.
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_outFd);
    ::close(m_errFd);
}

bool ChildProcess::Pump(int timeoutMs) {
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return false;
    bool any = false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        // A hang-up counts as readable because output may still be queued after the child closes
        // its end.
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0)
            continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            (i == 0 ? m_out : m_err).append(buffer, static_cast<size_t>(got));
            any = true;
        }
    }
    // False covers a time-out, a failed poll and pipes at their end alike.
    return any;
}

std::string ChildProcess::ReadLine(int timeoutMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Consumed text stays in m_out, and only m_lineStart moves: after "ready\nport" yields
        // "ready" it is 6, and "port" waits for its newline. An empty result means either a blank
        // line or a time-out.
        const size_t end = m_out.find('\n', m_lineStart);
        if (end != std::string::npos) {
            std::string line = m_out.substr(m_lineStart, end - m_lineStart);
            m_lineStart = end + 1;
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        Pump(static_cast<int>(left.count()));
    }
}

void ChildProcess::Signal(int signal) {
    if (m_pid > 0 && m_status < 0)
        ::kill(m_pid, signal);
}

int ChildProcess::Wait() {
    if (m_status < 0) {
        // Both pipes are read to their end, so a child with much to say never blocks on them.
        for (;;) {
            pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
            if (::poll(fds, 2, 60000) <= 0)
                break;
            char buffer[4096];
            bool open = false;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0)
                    continue;
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0)
                    (i == 0 ? m_out : m_err).append(buffer, static_cast<size_t>(got));
                open = open || got > 0;
            }
            // Ends only when both writers are gone and this round read nothing, so output queued
            // behind a hang-up is still collected.
            if (!open && (fds[0].revents & POLLHUP) && (fds[1].revents & POLLHUP))
                break;
        }
        ::waitpid(m_pid, &m_status, 0);
    }
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    // Death by signal is reported as a shell does: SIGTERM, 15, gives 143. The stored status lets
    // a repeated call answer again without waiting.
    return 128 + WTERMSIG(m_status);
}

// Port 0 in the zeroed address lets the system pick a free port, which getsockname reveals.
// Closing the socket leaves it without a listener, but does not reserve it.
uint16_t ClosedUdpPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

} // namespace ostrel::clitest
