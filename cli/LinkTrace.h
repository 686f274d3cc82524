#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/LoaderEngine.h"

namespace ostrel::cli {

// --trace: one line on `fd` for every frame the engine writes ("TX") and every chunk it reads
// ("RX"), with the milliseconds since the tracer was made, then the bytes in hex:
//
//   [   12.345 ms] TX  5: 01 01 21 10 04
//
// One of several devices names itself first, as its other lines do, and the devices' tracers
// count from the same start, so that the lines of all of them read in time order:
//
//   [/dev/hidraw3] [   12.345 ms] TX  5: 01 01 21 10 04
//
// Runs on the engine's worker, so it formats into a buffer on the stack and writes the line
// with a single write(): nothing is allocated and lines never interleave. The devices' tracers
// share a lock, held from the time stamp to the write, so that the lines on the shared
// descriptor keep the order of their times.
class LinkTracer final : public LinkTraceSink {
public:
    using Clock = std::chrono::steady_clock;
    explicit LinkTracer(int fd, std::string_view device = {}, std::mutex* sharedLock = nullptr,
                        Clock::time_point start = Clock::now());
    void OnLinkBytes(bool outgoing, const uint8_t* data, uint16_t length) override;

    // Formats one line into `line` (of `capacity` bytes, at least 64) and returns its length,
    // line feed included. Bytes that do not fit are left out and the line ends in "...".
    static std::size_t FormatLine(char* line, std::size_t capacity, double milliseconds,
                                  bool outgoing, const uint8_t* data, uint16_t length);

private:
    const int m_fd;
    // "[/dev/hidraw3] ", or empty for a run on one device.
    const std::string m_prefix;
    std::mutex* const m_sharedLock;
    const Clock::time_point m_start;
};

} // namespace ostrel::cli
