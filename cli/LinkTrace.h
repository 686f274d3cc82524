#pragma once
#include <chrono>
#include <cstdint>

#include "protocol/LoaderEngine.h"

namespace ostrel::cli {

// --trace: one line on `fd` for every frame the engine writes ("TX") and every chunk it reads
// ("RX"), with the milliseconds since the tracer was made, then the bytes in hex:
//
//   [   12.345 ms] TX  5: 01 01 21 10 04
//
// Runs on the engine's worker, so it formats into a buffer on the stack and writes the line
// with a single write(): nothing is allocated and lines never interleave.
class LinkTracer final : public LinkTraceSink {
public:
    explicit LinkTracer(int fd);
    void OnLinkBytes(bool outgoing, const uint8_t* data, uint16_t length) override;

    // Formats one line into `line` (of `capacity` bytes, at least 64) and returns its length,
    // line feed included. Bytes that do not fit are left out and the line ends in "...".
    static std::size_t FormatLine(char* line, std::size_t capacity, double milliseconds,
                                  bool outgoing, const uint8_t* data, uint16_t length);

private:
    const int m_fd;
    const std::chrono::steady_clock::time_point m_start;
};

} // namespace ostrel::cli
