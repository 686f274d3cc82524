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
sigset_t block_stop_signals() {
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
    explicit LivePrinter(ostrel::sim::Clock::time_point origin) : origin_(origin) {}

    void print(const ostrel::sim::LogEntry& entry) {
        std::lock_guard lock(mutex_);
        auto line = ostrel::sim::format_log_entry(entry, origin_);
        if (!announced_) {
            held_.push_back(std::move(line));
            return;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void announce(const std::string& first_line) {
        std::lock_guard lock(mutex_);
        std::printf("%s\n", first_line.c_str());
        for (const auto& line : held_) {
            std::printf("%s\n", line.c_str());
        }
        held_.clear();
        announced_ = true;
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
    const ostrel::sim::Clock::time_point origin_;
    bool announced_ = false;
    std::vector<std::string> held_;
};

// The program flash as the device holds it, for a comparison outside the simulator.
bool dump_flash(const ostrel::sim::Device& device, const std::string& path) {
    using ostrel::sim::FlashModel;
    const auto bytes = device.read_flash(FlashModel::program_base, FlashModel::program_size);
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
    if (const int code = parse_options(argc, argv, config); code >= 0) {
        return code;
    }
    const sigset_t signals = block_stop_signals();

    Device device(config.device);
    device.set_fault_plan(config.faults);
    device.set_timing(config.timing);

    LivePrinter printer(device.start_time());
    if (config.verbose) {
        device.set_log_observer([&printer](const LogEntry& entry) { printer.print(entry); });
    }

    std::unique_ptr<PtyEndpoint> pty;
    std::unique_ptr<UdpEndpoint> udp;
    std::string first_line;
    try {
        if (config.use_pty) {
            pty = std::make_unique<PtyEndpoint>(device);
            first_line = pty->slave_path();
        } else {
            udp = std::make_unique<UdpEndpoint>(device, config.udp_address, config.udp_port);
            first_line = "listening on udp " + udp->address() + ":" + std::to_string(udp->port());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.what());
        return 3;
    }
    printer.announce(first_line);

    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    if (!config.dump_flash_path.empty() && !dump_flash(device, config.dump_flash_path)) {
        std::fprintf(stderr, "ostrel-sim: cannot write %s\n", config.dump_flash_path.c_str());
        return 1;
    }
    return 0;
}
