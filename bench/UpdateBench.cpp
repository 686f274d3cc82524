// A whole update (erase, every program frame, verify) through the real engine and its worker
// against the simulated device over each real link: USB HID through the HID seam, serial over a
// pseudo-terminal, UDP over loopback. With the device's timing model on, the link is paced as the
// real one would be and the counters set the measured time against the floor: the least time the
// link and the device allow, with no host-side time at all. With the model off the device answers
// at once and the time per program frame is the host's own.
//
// BM_ManyDevices: ostrel-flash's own runner (--all) writing N USB-paced simulated devices at once
// behind the HID seam, each with its own session, engine and worker, against one device alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/DeviceRunner.h"
#include "cli/Reporter.h"
#include "platform/MessageQueue.h"
#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/PtyEndpoint.h"
#include "sim/SimHidBackend.h"
#include "sim/UdpEndpoint.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel::sim::LinkKind;

// The framed sizes of every program frame of the built-in firmware.
std::vector<std::size_t> ProgramFrameSizes() {
    std::vector<std::size_t> sizes;
    CLoaderEngine engine;
    if (!engine.LoadFirmware())
        return sizes;
    bool staged = engine.StageRequest(CMD_PROGRAM, 1, 500);
    engine.m_rewindOnProgram = false;
    while (staged) {
        sizes.push_back(engine.m_txLength);
        staged = engine.StageRequest(CMD_PROGRAM, 1, 500);
    }
    return sizes;
}

// The next message the engine posts must be the response to `command`.
bool Await(MessageQueue& window, uint8_t command) {
    PostedMessage message;
    return window.Wait(message, 60s) && message.message == WM_LOADER_RESPONSE &&
           message.wParam == command;
}

// Splits the time of an update between the host and the rest: a host turn runs from the last
// bytes read (the answer) to the next frame written; everything else is spent waiting for an
// answer. Called on the worker thread; it only adds to two counters.
class TurnClock : public LinkTraceSink {
public:
    void OnLinkBytes(bool outgoing, const uint8_t*, uint16_t) override {
        const auto now = Clock::now();
        if (!outgoing) {
            m_lastRead = now;
            m_readSeen = true;
        } else if (m_readSeen) {
            m_hostTime += now - m_lastRead;
            ++m_turns;
            m_readSeen = false;
        }
    }
    Clock::duration HostTime() const { return m_hostTime; }
    unsigned Turns() const { return m_turns; }

private:
    Clock::time_point m_lastRead;
    bool m_readSeen = false;
    Clock::duration m_hostTime{};
    unsigned m_turns = 0;
};

// The device on one real link, the engine connected to it with its worker running.
struct Connection {
    explicit Connection(int32_t type) {
        switch (type) {
        case LINK_USB_HID:
            hid = std::make_unique<ostrel::sim::HidEndpoint>(device);
            backend.AddDevice(*hid);
            engine.m_hid.SetBackend(&backend);
            engine.OpenLink(LINK_USB_HID, 0, 0, OSTREL_USB_VID, OSTREL_USB_PID, 0, 0, &window);
            break;
        case LINK_SERIAL:
            pty = std::make_unique<ostrel::sim::PtyEndpoint>(device);
            engine.OpenSerialPath(pty->SlavePath().c_str(), 4);
            break;
        default:
            udp = std::make_unique<ostrel::sim::UdpEndpoint>(device);
            engine.OpenLink(LINK_UDP, 0, 4, 0, 0, udp->Port(), inet_addr("127.0.0.1"), &window);
            break;
        }
        engine.SetLinkTrace(&turns);
        ready = engine.IsLinkOpen(type) && engine.StartWorker(&window) && engine.LoadFirmware();
    }
    ~Connection() {
        engine.StopWorkerPromptly();
        engine.CloseLink();
    }

    ostrel::sim::Device device;
    ostrel::sim::SimHidBackend backend;
    std::unique_ptr<ostrel::sim::HidEndpoint> hid;
    std::unique_ptr<ostrel::sim::PtyEndpoint> pty;
    std::unique_ptr<ostrel::sim::UdpEndpoint> udp;
    MessageQueue window;
    TurnClock turns;
    CLoaderEngine engine;
    bool ready = false;
};

// Write Hex File as the window runs it: each request staged when the one before was answered.
bool WriteHexFile(Connection& c) {
    // A late duplicate of the last run's answers must not stand in for this run's.
    PostedMessage stale;
    while (c.window.Wait(stale, std::chrono::milliseconds(0))) {
    }
    c.engine.StageRequest(CMD_ERASE, 3, 5000);
    if (!Await(c.window, CMD_ERASE))
        return false;
    c.engine.StageRequest(CMD_PROGRAM, 3, 500);
    if (!Await(c.window, CMD_PROGRAM))
        return false;
    c.engine.StageRequest(CMD_VERIFY, 3, 5000);
    PostedMessage verify;
    return c.window.Wait(verify, 60s) && verify.message == WM_LOADER_RESPONSE &&
           verify.wParam == CMD_VERIFY && c.engine.VerifyMatches(verify.data);
}

// Arguments: the engine's link type, and whether the device keeps the timing of that link.
void BM_WriteHexFile(benchmark::State& state) {
    const auto type = static_cast<int32_t>(state.range(0));
    const bool paced = state.range(1) != 0;
    ostrel::sim::TimingModel timing;
    timing.enabled = paced;
    timing.link = type == LINK_USB_HID  ? LinkKind::usb_hid
                  : type == LINK_SERIAL ? LinkKind::serial
                                        : LinkKind::udp;
    timing.baud = 115200;
    // A quick erase keeps the figure about the link and the engine rather than the flash.
    timing.eraseTime = 20ms;
    timing.programFrameTime = 1ms;

    Connection c(type);
    if (!c.ready) {
        state.SkipWithError("could not connect");
        return;
    }
    c.device.SetTiming(timing);
    Clock::duration total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!WriteHexFile(c)) {
            state.SkipWithError("the update did not verify");
            break;
        }
        total += Clock::now() - start;
    }
    // Read once the last answer has been posted: the worker recorded that read before it posted,
    // and writes nothing more.
    const Clock::duration hostTime = c.turns.HostTime();
    const unsigned hostTurns = c.turns.Turns();
    const auto sizes = ProgramFrameSizes();
    const double measuredMs = std::chrono::duration<double, std::milli>(total).count() /
                              static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(sizes.size());
    if (paced) {
        const auto floor = ostrel::sim::UpdateFloor(timing, sizes) -
                           ostrel::sim::ExchangeFloor(timing, CMD_BOOTLOADER_VER, 7, 9);
        const double floorMs = std::chrono::duration<double, std::milli>(floor).count();
        state.counters["floor_ms"] = floorMs;
        state.counters["ratio"] = measuredMs / floorMs;
        // What of the time over the floor is the host's own work, and what is waiting for an
        // answer longer than the model says (wake-ups of either side, the loopback).
        const double hostMs = std::chrono::duration<double, std::milli>(hostTime).count() /
                              static_cast<double>(state.iterations());
        state.counters["host_ms"] = hostMs;
        state.counters["host_us_per_turn"] =
            hostTurns == 0 ? 0
                           : 1000.0 * hostMs * static_cast<double>(state.iterations()) /
                                 static_cast<double>(hostTurns);
        state.counters["wait_over_floor_ms"] = measuredMs - hostMs - floorMs;
    } else {
        // Erase, the program frames and verify: one exchange each, the device's time nil.
        state.counters["host_ms_per_frame"] = measuredMs / static_cast<double>(sizes.size() + 2);
    }
}
BENCHMARK(BM_WriteHexFile)
    ->ArgNames({"link", "paced"})
    ->ArgsProduct({{LINK_USB_HID, LINK_SERIAL, LINK_UDP}, {1, 0}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// `count` devices, each paced as USB HID is, written at once by the runner behind --all: the
// seconds it took, or a negative figure when any device did not end in success.
double WriteAtOnce(int count) {
    ostrel::sim::TimingModel timing;
    timing.enabled = true;
    timing.link = LinkKind::usb_hid;
    timing.eraseTime = 20ms;
    timing.programFrameTime = 1ms;
    std::deque<ostrel::sim::Device> devices(static_cast<size_t>(count));
    std::vector<std::unique_ptr<ostrel::sim::HidEndpoint>> endpoints;
    ostrel::sim::SimHidBackend backend;
    for (ostrel::sim::Device& device : devices) {
        device.SetTiming(timing);
        endpoints.push_back(std::make_unique<ostrel::sim::HidEndpoint>(device));
        backend.AddDevice(*endpoints.back());
    }
    ostrel::cli::Options options;
    options.command = "write";
    options.all = true;
    options.quiet = true; // failures only
    options.hidBackend = &backend;
    ostrel::cli::Reporter::Settings settings;
    settings.quiet = true;
    ostrel::cli::Reporter reporter(settings);
    const auto start = Clock::now();
    const int code =
        ostrel::cli::RunMany(*ostrel::cli::FindCommand("write"), options, reporter, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return code == 0 ? seconds : -1;
}

// Argument: the number of devices. Each iteration writes one device alone and then the N at
// once, so that the ratio compares runs made side by side on the same machine.
void BM_ManyDevices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double one = 0;
    double many = 0;
    for (auto _ : state) {
        const double alone = WriteAtOnce(1);
        const double together = WriteAtOnce(count);
        if (alone < 0 || together < 0) {
            state.SkipWithError("a device did not end in success");
            return;
        }
        one += alone;
        many += together;
        state.SetIterationTime(together);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["one_device_s"] = one / runs;
    state.counters["devices_s"] = many / runs;
    state.counters["ratio"] = many / one;
}
BENCHMARK(BM_ManyDevices)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A connected tool with nothing to do: the worker's share of a core while it waits on the link.
void BM_IdleConnected(benchmark::State& state) {
    Connection c(static_cast<int32_t>(state.range(0)));
    if (!c.ready) {
        state.SkipWithError("could not connect");
        return;
    }
    for (auto _ : state)
        std::this_thread::sleep_for(1s);
}
BENCHMARK(BM_IdleConnected)
    ->ArgName("link")
    ->DenseRange(LINK_USB_HID, LINK_UDP)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
