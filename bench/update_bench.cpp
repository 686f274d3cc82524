// A whole update (erase, every program frame, verify) through the real engine and its worker
// against the simulated device over loopback UDP, with the device's timing model standing in
// for the link and the flash. The counters set the measured time against the floor: the
// least time the link and the device allow, with no host-side overhead at all.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "sim/UdpEndpoint.h"
#include "tests/support/MessageRecorder.h"

namespace {

using namespace std::chrono_literals;
using ostrel::sim::LinkKind;
using ostrel::test::MessageRecorder;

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

bool Await(MessageRecorder& window, uint8_t command) {
    const auto message = window.WaitFor([](const PostedMessage&) { return true; }, 60s);
    return message && message->message == WM_LOADER_RESPONSE && message->wParam == command;
}

void BM_WriteHexFile(benchmark::State& state) {
    ostrel::sim::TimingModel timing;
    timing.enabled = true;
    timing.link = static_cast<LinkKind>(state.range(0));
    timing.baud = 115200;
    // A quick erase keeps the figure about the link and the engine rather than the flash.
    timing.erase_time = 20ms;
    timing.program_frame_time = 1ms;

    ostrel::sim::Device device;
    device.set_timing(timing);
    ostrel::sim::UdpEndpoint endpoint(device);
    MessageRecorder window;
    CLoaderEngine engine;
    engine.OpenLink(LINK_UDP, 0, 4, 0, 0, endpoint.port(), inet_addr("127.0.0.1"), &window);
    if (!engine.StartWorker(&window) || !engine.LoadFirmware()) {
        state.SkipWithError("could not start");
        return;
    }
    for (auto _ : state) {
        window.Clear();
        engine.StageRequest(CMD_ERASE, 3, 5000);
        const bool erased = Await(window, CMD_ERASE);
        engine.StageRequest(CMD_PROGRAM, 3, 500);
        const bool programmed = erased && Await(window, CMD_PROGRAM);
        engine.StageRequest(CMD_VERIFY, 3, 5000);
        if (!programmed || !Await(window, CMD_VERIFY)) {
            state.SkipWithError("the update did not complete");
            break;
        }
    }
    const auto sizes = ProgramFrameSizes();
    const auto floor = ostrel::sim::update_floor(timing, sizes) -
                       ostrel::sim::exchange_floor(timing, CMD_BOOTLOADER_VER, 7, 9);
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count();
    state.counters["frames"] = static_cast<double>(sizes.size());
}
BENCHMARK(BM_WriteHexFile)
    ->ArgName("link")
    ->Arg(static_cast<int>(LinkKind::udp))
    ->Arg(static_cast<int>(LinkKind::usb_hid))
    ->Arg(static_cast<int>(LinkKind::serial))
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
