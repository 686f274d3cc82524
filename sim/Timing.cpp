#include "sim/Timing.h"

namespace ostrel::sim {

namespace {

constexpr std::size_t hid_report_bytes = 64;

// Frame lengths of the fixed exchanges: the version request 01 (command and CRC high byte
// escaped), erase 02 and its echo, program's reply 03. The version reply 01 MAJOR MINOR is
// counted at its least length: the command byte escaped, the rest not.
constexpr std::size_t version_request_bytes = 7;
constexpr std::size_t version_reply_bytes = 8;
constexpr std::size_t erase_bytes = 5;
constexpr std::size_t program_reply_bytes = 5;
// Verify: 11 payload bytes plus CRC plus SOH and EOT, with the command byte 04 escaped;
// the reply carries 04 and two CRC bytes.
constexpr std::size_t verify_request_min_bytes = 16;
constexpr std::size_t verify_reply_min_bytes = 8;

} // namespace

std::chrono::microseconds link_transfer_time(const TimingModel& timing, std::size_t bytes) {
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
        const std::size_t reports = (bytes + hid_report_bytes - 1) / hid_report_bytes;
        return microseconds{static_cast<std::int64_t>(reports) * 1000};
    }
    }
    return microseconds{0};
}

std::chrono::microseconds processing_time(const TimingModel& timing, std::uint8_t command) {
    switch (command) {
    case 2:
        return timing.erase_time;
    case 3:
        return timing.program_frame_time;
    default:
        return std::chrono::microseconds{0};
    }
}

std::chrono::microseconds exchange_floor(const TimingModel& timing, std::uint8_t command,
                                         std::size_t request_bytes, std::size_t reply_bytes) {
    return link_transfer_time(timing, request_bytes) + processing_time(timing, command) +
           link_transfer_time(timing, reply_bytes);
}

std::chrono::microseconds update_floor(const TimingModel& timing,
                                       std::span<const std::size_t> program_frame_bytes) {
    auto total = exchange_floor(timing, 1, version_request_bytes, version_reply_bytes) +
                 exchange_floor(timing, 2, erase_bytes, erase_bytes);
    for (std::size_t bytes : program_frame_bytes) {
        total += exchange_floor(timing, 3, bytes, program_reply_bytes);
    }
    return total + exchange_floor(timing, 4, verify_request_min_bytes, verify_reply_min_bytes);
}

} // namespace ostrel::sim
