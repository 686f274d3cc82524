#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HidBackend;

#include "cli/CommandLine.h"
#include "sim/Device.h"
#include "sim/UdpEndpoint.h"

namespace ostrel::clitest {

// What a run of ostrel-flash left behind.
struct FlashRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> OutLines() const;
    std::vector<std::string> ErrLines() const;
};

// Runs ostrel-flash inside this process, as main() does, with standard output and standard
// error captured in memory files. `args` leaves out the program name. A HID backend, when given,
// is what the USB commands use in place of the system's HID library.
FlashRun RunFlash(const std::vector<std::string>& args, HidBackend* hidBackend = nullptr);
// The same with the two streams on the given descriptors (a pseudo-terminal, say).
int RunFlashOn(const std::vector<std::string>& args, int outFd, int errFd,
               HidBackend* hidBackend = nullptr);

std::vector<std::string> SplitLines(std::string_view text);

// The command line as ostrel-flash parses it (`args` without the program name): the exit code
// when parsing ends the program (help, bad usage), the options, and what it wrote.
struct Parsed {
    std::optional<int> code;
    cli::Options options;
    std::string out;
    std::string err;
};
Parsed Parse(const std::vector<std::string>& args);

// The log a bootloader that answers everything produces for `write`, before the summary line.
extern const std::vector<std::string> WRITE_LOG;
// "Wrote 40272 bytes in 0.52 s (75.6 KiB/s)"
bool IsSummaryLine(const std::string& line, uint32_t bytes);

// The built-in firmware text, and the records of an Intel HEX text as its lines spell them.
std::string BuiltInFirmware();
std::vector<std::vector<uint8_t>> HexRecords(std::string_view text);

// Splits a program payload (after its command byte) into records by their byte counts.
std::vector<std::vector<uint8_t>> SplitRecords(const std::vector<uint8_t>& payload);

// The frames the device took in, with a valid CRC, for one command code (0: all).
std::vector<sim::LogEntry> Received(const sim::Device& device, uint8_t command = 0);
// The run request is not answered: waits up to 2 s for the device's own word that the
// application started.
bool WaitUntilAppStarted(const sim::Device& device);

// The simulated bootloader on a real UDP socket on the loopback address.
struct UdpSim {
    sim::Device device;
    sim::UdpEndpoint endpoint{device, "127.0.0.1", 0};
    std::string Target() const { return "127.0.0.1:" + std::to_string(endpoint.Port()); }
};

// A directory of its own under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Write(const std::string& name, std::string_view content) const;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A program started with its standard output and standard error on pipes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output (without its line feed); empty at its end or after
    // `timeoutMs` without one.
    std::string ReadLine(int timeoutMs);
    void Signal(int signal);
    // Collects the rest of both streams and waits for the exit; the exit code, or 128 + the
    // signal that ended it.
    int Wait();
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    bool Pump(int timeoutMs);

    int m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::size_t m_lineStart = 0;
    int m_status = -1;
};

// A UDP port on 127.0.0.1 with nothing behind it (bound once, then closed).
uint16_t ClosedUdpPort();

} // namespace ostrel::clitest
