// ostrel-sim: the simulated bootloader as a program. Parses, starts one endpoint, waits for
// SIGINT or SIGTERM.
#include "sim/Device.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimOptions.h"
#include "sim/UdpEndpoint.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// Blocked before any thread starts, so every thread inherits the mask and the signal is
// taken only here.
sigset_t BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Prints the frame log live. Lines that come before the endpoint's first line (the slave
// path or the bound address) has been printed are held back, so that line stays first.
class LivePrinter {
public:
    explicit LivePrinter(ostrel::sim::Clock::time_point origin) : m_origin(origin) {}

    void Print(const ostrel::sim::LogEntry& entry) {
        std::lock_guard lock(m_mutex);
        auto line = ostrel::sim::FormatLogEntry(entry, m_origin);
        if (!m_announced) {
            m_held.push_back(std::move(line));
            return;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void Announce(const std::string& firstLine) {
        std::lock_guard lock(m_mutex);
        std::printf("%s\n", firstLine.c_str());
        for (const auto& line : m_held) {
            std::printf("%s\n", line.c_str());
        }
        m_held.clear();
        m_announced = true;
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
    const ostrel::sim::Clock::time_point m_origin;
    bool m_announced = false;
    std::vector<std::string> m_held;
};

// The program flash as the device holds it, for a comparison outside the simulator.
bool DumpFlash(const ostrel::sim::Device& device, const std::string& path) {
    using ostrel::sim::FlashModel;
    const auto bytes = device.ReadFlash(FlashModel::PROGRAM_BASE, FlashModel::PROGRAM_SIZE);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ostrel::sim;
    SimConfig config;
    if (const int code = ParseOptions(argc, argv, config); code >= 0) {
        return code;
    }
    const sigset_t signals = BlockStopSignals();

    Device device(config.device);
    device.SetFaultPlan(config.faults);
    device.SetTiming(config.timing);

    LivePrinter printer(device.StartTime());
    if (config.verbose) {
        device.SetLogObserver([&printer](const LogEntry& entry) { printer.Print(entry); });
    }

    std::unique_ptr<PtyEndpoint> pty;
    std::unique_ptr<UdpEndpoint> udp;
    std::string firstLine;
    try {
        if (config.usePty) {
            pty = std::make_unique<PtyEndpoint>(device);
            firstLine = pty->SlavePath();
        } else {
            udp = std::make_unique<UdpEndpoint>(device, config.udpAddress, config.udpPort);
            firstLine = "listening on udp " + udp->Address() + ":" + std::to_string(udp->Port());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.what());
        return 3;
    }
    printer.Announce(firstLine);

    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    if (!config.dumpFlashPath.empty() && !DumpFlash(device, config.dumpFlashPath)) {
        std::fprintf(stderr, "ostrel-sim: cannot write %s\n", config.dumpFlashPath.c_str());
        return 1;
    }
    return 0;
}
