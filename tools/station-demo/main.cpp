// A station to try by hand, without hardware: ostrel-flash's own command line runs in this
// process over simulated USB devices behind the HID seam, and a new device is plugged in every
// few seconds, each with its own serial number and socket, paced as USB HID is. After the last
// one, the first is pulled out and plugged back in, to show that a replug is written again.
//
//   station-demo [-n DEVICES] [-s SECONDS] [ostrel-flash options] watch
//   station-demo -n 4 -s 3 --record shipped.jsonl watch
//
// Ctrl-C behaves as with ostrel-flash: the first lets the devices being written finish.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Reporter.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"

namespace {

using namespace std::chrono_literals;

int Count(const char* text, int fallback) {
    const int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ostrel;
    int devices = 3;
    int seconds = 4;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc)
            devices = Count(argv[++i], devices);
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            seconds = Count(argv[++i], seconds);
        else
            args.push_back(argv[i]);
    }
    PrepareStandardStreams();
    CatchInterrupts();
    cli::Options options;
    if (const std::optional<int> code = cli::ParseCommandLine(
            static_cast<int>(args.size()), args.data(), options, std::cout, std::cerr))
        return *code;

    sim::TimingModel usb;
    usb.enabled = true;
    usb.link = sim::LinkKind::usb_hid;
    std::deque<sim::Device> simulated(static_cast<size_t>(devices));
    std::deque<sim::HidEndpoint> endpoints;
    sim::SimHidBackend backend;
    options.hidBackend = &backend;

    std::atomic<bool> done{false};
    std::thread plugger([&] {
        const auto wait = [&](std::chrono::seconds span) {
            for (auto end = std::chrono::steady_clock::now() + span;
                 !done && std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(50ms);
            return !done;
        };
        for (int i = 0; i < devices && wait(std::chrono::seconds(i == 0 ? 1 : seconds)); ++i) {
            sim::Device& device = simulated[static_cast<size_t>(i)];
            device.SetTiming(usb);
            endpoints.emplace_back(device);
            const std::string number = std::to_string(i + 1);
            endpoints.back().Describe(
                {"SN-000" + number, "Ostrel Labs", "Ostrel", 0x0100, "1-" + number});
            std::cerr << "station-demo: plugged in SN-000" << number << " at 1-" << number << '\n';
            backend.AddDevice(endpoints.back());
        }
        if (!endpoints.empty() && wait(std::chrono::seconds(seconds))) {
            std::cerr << "station-demo: pulled out SN-0001\n";
            backend.RemoveDevice(endpoints.front().Path());
            if (wait(2s)) {
                std::cerr << "station-demo: plugged SN-0001 back in at 1-1\n";
                backend.AddDevice(endpoints.front());
            }
        }
    });
    cli::Reporter reporter(cli::Reporter::Settings{STANDARD_OUTPUT, STANDARD_ERROR, options.json,
                                                   options.quiet, options.trace});
    const int code = cli::RunCommand(options, reporter);
    done = true;
    plugger.join();
    return code;
}
