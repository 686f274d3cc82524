// Where the user waits on the host side: the checksum of the programmed range, the flash
// image built for each verification, and framing and decoding of program frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "protocol/LoaderEngine.h"
#include "wire/FrameCrc16.h"

namespace {

// The verification range of the built-in firmware is 44,620 bytes.
void BM_FrameCrc16VerificationRange(benchmark::State& state) {
    std::vector<uint8_t> range(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < range.size(); ++i)
        range[i] = static_cast<uint8_t>(i * 31 + 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameCrc16(range.data(), static_cast<uint32_t>(range.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FrameCrc16VerificationRange)->Arg(44620);

// What ImageCrc costs each time: the 5 MiB image filled, every record laid out, the range
// summed.
void BM_ImageCrcBuiltInFirmware(benchmark::State& state) {
    CLoaderEngine engine;
    if (!engine.LoadFirmware()) {
        state.SkipWithError("no built-in firmware");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.ImageCrc());
}
BENCHMARK(BM_ImageCrcBuiltInFirmware)->Unit(benchmark::kMillisecond);

// Staging every program frame of the built-in firmware (records read, framed, escaped).
void BM_StageAllProgramFrames(benchmark::State& state) {
    CLoaderEngine engine;
    if (!engine.LoadFirmware()) {
        state.SkipWithError("no built-in firmware");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        engine.m_rewindOnProgram = true;
        bool staged = engine.StageRequest(CMD_PROGRAM, 3, 500);
        engine.m_rewindOnProgram = false;
        while (staged) {
            ++frames;
            staged = engine.StageRequest(CMD_PROGRAM, 3, 500);
        }
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StageAllProgramFrames)->Unit(benchmark::kMicrosecond);

// Decoding what the device sends while programming runs: program acknowledgements, each in its
// own 64-byte report behind which the device pads with 0xFF, as the USB HID link reads them.
void BM_DecodeReports(benchmark::State& state) {
    CLoaderEngine engine;
    engine.m_payload[0] = CMD_PROGRAM;
    engine.m_txLength = 0;
    engine.EncodeFrame(1);
    constexpr size_t REPORTS = 64;
    std::vector<uint8_t> stream(64 * REPORTS, 0xFF);
    for (size_t at = 0; at < stream.size(); at += 64)
        std::copy(engine.m_txFrame, engine.m_txFrame + engine.m_txLength, stream.begin() + at);
    int64_t frames = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += 64) {
            engine.DecodeBytes(stream.data() + at, 64);
            frames += engine.m_frameReady ? 1 : 0;
            engine.m_frameReady = false;
        }
    }
    if (frames != state.iterations() * static_cast<int64_t>(REPORTS))
        state.SkipWithError("an acknowledgement was not decoded");
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeReports);

} // namespace

BENCHMARK_MAIN();
