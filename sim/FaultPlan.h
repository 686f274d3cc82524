#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::sim {

enum class FaultKind {
    drop_replies,          // value N: the first N replies (to `command`, or to any) are lost
    drop_program_frame,    // value k: the reply to the k-th program frame (1-based) is lost
    silent,                // no frame is acted on or answered
    delay_replies,         // value D: every reply leaves D ms later
    noise_before_reply,    // value N: N noise bytes go out before each reply
    bad_crc_before_reply,  // the reply is sent first with a wrong CRC, then correctly
    corrupt_before_verify, // value: offset into the verify range of the byte to corrupt
    stop_after_frame,      // value k: frames after the k-th are neither acted on nor answered
    lose_request,          // the frame is lost on its way in: neither acted on nor answered
    duplicate_reply,       // value G: the reply goes out twice, the copy G ms behind
    split_reply,           // value G: the reply goes out in two pieces, the second G ms behind
    corrupt_outside_range, // before verify, the byte just past the requested range is changed
};

std::string_view ToString(FaultKind kind);

struct Fault {
    FaultKind kind;
    std::uint32_t value = 0;
    // The command the fault applies to; 0 applies it to every command. Counting faults
    // (drop_replies) count only the frames that they apply to.
    std::uint8_t command = 0;
    // Only frames whose ordinal (among the frames of `command`, or among all when it is 0)
    // lies in [first, last]; 0 leaves that end open.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // The share of the admitted frames hit, drawn per frame from the device's fault seed, so
    // that one seed always hits the same frames.
    std::uint32_t percent = 100;
};

// The plan is a table that the device walks for every valid frame, in order.
using FaultPlan = std::vector<Fault>;

// Where a valid frame stands among those since the plan was set; ordinals are 1-based.
struct FrameOrdinals {
    std::uint8_t command = 0;
    std::uint32_t overall = 0;   // among all valid frames
    std::uint32_t ofCommand = 0; // among valid frames with the same command code
};

// What the plan does to one frame and its reply.
struct FaultEffect {
    bool act = true;    // execute the command at all
    bool answer = true; // send the reply (when the command has one)
    std::chrono::milliseconds delay{0};
    std::size_t noiseBytes = 0;
    bool badCrcFirst = false;
    std::optional<std::uint32_t> corruptOffset;
    bool corruptOutside = false;
    std::optional<std::chrono::milliseconds> duplicateGap;
    std::optional<std::chrono::milliseconds> splitGap;
};

FaultEffect ApplyFaultPlan(const FaultPlan& plan, const FrameOrdinals& frame,
                           std::uint64_t seed = 0);

} // namespace ostrel::sim
