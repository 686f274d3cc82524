#include "sim/Timing.h"

namespace ostrel::sim {

namespace {

constexpr std::size_t HID_REPORT_BYTES = 64;

// Frame lengths of the fixed exchanges: the version request 01 (command and CRC high byte
// escaped), erase 02 and its echo, program's reply 03. The version reply 01 MAJOR MINOR is
// counted at its least length: the command byte escaped, the rest not.
constexpr std::size_t VERSION_REQUEST_BYTES = 7;
constexpr std::size_t VERSION_REPLY_BYTES = 8;
constexpr std::size_t ERASE_BYTES = 5;
constexpr std::size_t PROGRAM_REPLY_BYTES = 5;
// Verify: 11 payload bytes plus CRC plus SOH and EOT, with the command byte 04 escaped;
// the reply carries 04 and two CRC bytes.
constexpr std::size_t VERIFY_REQUEST_MIN_BYTES = 16;
constexpr std::size_t VERIFY_REPLY_MIN_BYTES = 8;

} // namespace

std::chrono::microseconds LinkTransferTime(const TimingModel& timing, std::size_t bytes) {
    using std::chrono::microseconds;
    switch (timing.link) {
    case LinkKind::udp:
        return microseconds{0};
    case LinkKind::serial: {
        if (timing.baud == 0) {
            return microseconds{0};
        }
        // Rounded up: a floor must never undercut the line.
        const std::uint64_t bits = 10ull * bytes * 1'000'000ull;
        return microseconds{static_cast<std::int64_t>((bits + timing.baud - 1) / timing.baud)};
    }
    case LinkKind::usb_hid: {
        const std::size_t reports = (bytes + HID_REPORT_BYTES - 1) / HID_REPORT_BYTES;
        return microseconds{static_cast<std::int64_t>(reports) * 1000};
    }
    }
    return microseconds{0};
}

std::chrono::microseconds ProcessingTime(const TimingModel& timing, std::uint8_t command) {
    switch (command) {
    case 2:
        return timing.eraseTime;
    case 3:
        return timing.programFrameTime;
    default:
        return std::chrono::microseconds{0};
    }
}

std::chrono::microseconds ExchangeFloor(const TimingModel& timing, std::uint8_t command,
                                        std::size_t requestBytes, std::size_t replyBytes) {
    return LinkTransferTime(timing, requestBytes) + ProcessingTime(timing, command) +
           LinkTransferTime(timing, replyBytes);
}

std::chrono::microseconds UpdateFloor(const TimingModel& timing,
                                      std::span<const std::size_t> programFrameBytes) {
    auto total = ExchangeFloor(timing, 1, VERSION_REQUEST_BYTES, VERSION_REPLY_BYTES) +
                 ExchangeFloor(timing, 2, ERASE_BYTES, ERASE_BYTES);
    for (std::size_t bytes : programFrameBytes) {
        total += ExchangeFloor(timing, 3, bytes, PROGRAM_REPLY_BYTES);
    }
    return total + ExchangeFloor(timing, 4, VERIFY_REQUEST_MIN_BYTES, VERIFY_REPLY_MIN_BYTES);
}

} // namespace ostrel::sim
