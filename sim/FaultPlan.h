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
};

std::string_view to_string(FaultKind kind);

struct Fault {
    FaultKind kind;
    std::uint32_t value = 0;
    // The command the fault applies to; 0 applies it to every command. Counting faults
    // (drop_replies) count only the frames that they apply to.
    std::uint8_t command = 0;
};

// The plan is a table that the device walks for every valid frame, in order.
using FaultPlan = std::vector<Fault>;

// Where a valid frame stands among those since the plan was set; ordinals are 1-based.
struct FrameOrdinals {
    std::uint8_t command = 0;
    std::uint32_t overall = 0;    // among all valid frames
    std::uint32_t of_command = 0; // among valid frames with the same command code
};

// What the plan does to one frame and its reply.
struct FaultEffect {
    bool act = true;    // execute the command at all
    bool answer = true; // send the reply (when the command has one)
    std::chrono::milliseconds delay{0};
    std::size_t noise_bytes = 0;
    bool bad_crc_first = false;
    std::optional<std::uint32_t> corrupt_offset;
};

FaultEffect apply_fault_plan(const FaultPlan& plan, const FrameOrdinals& frame);

} // namespace ostrel::sim
