#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel::sim {

enum class LinkKind {
    udp,     // no pacing
    serial,  // ten bits per byte (8N1) at the baud rate
    usb_hid, // full-speed interrupt endpoints: one 64-byte report per millisecond each way
};

// How long the device and its link take. Off by default: tests want answers at once.
// The link is the caller's choice (a benchmark may pace UDP like USB); the transports
// do not set it.
struct TimingModel {
    bool enabled = false;
    LinkKind link = LinkKind::udp;
    std::uint32_t baud = 115200;
    std::chrono::microseconds eraseTime{500'000};
    std::chrono::microseconds programFrameTime{1'000};
};

// Time the link needs to carry `bytes` in one direction (whether or not timing is enabled).
std::chrono::microseconds LinkTransferTime(const TimingModel& timing, std::size_t bytes);

// Time the device works on a command before it can answer.
std::chrono::microseconds ProcessingTime(const TimingModel& timing, std::uint8_t command);

// Request on the link, the device's work, and the reply on the link.
std::chrono::microseconds ExchangeFloor(const TimingModel& timing, std::uint8_t command,
                                        std::size_t requestBytes, std::size_t replyBytes);

// The least time a whole update can take: version, erase, the program frames (their sizes
// on the link, escapes included) and verify, each one exchange after the other with no
// time-outs and no host-side overhead. Verify frames are counted at their least length
// since their fields vary.
std::chrono::microseconds UpdateFloor(const TimingModel& timing,
                                      std::span<const std::size_t> programFrameBytes);

} // namespace ostrel::sim
