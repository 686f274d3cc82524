/*
 * Works out what a fault plan does to a single frame. ApplyFaultPlan walks the plan in order, asks
 * Admitted whether each fault hits the frame, and lets the rule from the matching table row edit
 * one shared FaultEffect. Several faults therefore combine: delays and noise bytes add up, a
 * cleared or raised flag stays so, and the gaps and the corrupt offset keep the last value
 * written. Nothing is stored between calls, so the same plan, ordinals and seed give the same
 * effect.
 */
#include "sim/FaultPlan.h"

#include <array>

namespace ostrel::sim {

namespace {

// Rules that test these codes do so themselves, so they hit only such frames even when the fault's
// own command is 0.
constexpr std::uint8_t COMMAND_PROGRAM = 3;
constexpr std::uint8_t COMMAND_VERIFY = 4;

using Rule = void (*)(const Fault&, const FrameOrdinals&, FaultEffect&);

// The rules capture nothing, which is what lets the lambdas convert to plain function pointers in
// a constexpr table.
struct FaultRow {
    FaultKind kind;
    std::string_view name;
    Rule rule;
};

// One row per fault kind; the rule runs only for frames the fault's command filter admits.
constexpr std::array<FaultRow, 12> FAULT_TABLE{{
    {FaultKind::drop_replies, "drop replies",
     [](const Fault& f, const FrameOrdinals& frame, FaultEffect& effect) {
         // With value 2 the replies to ordinals 1 and 2 are lost. The frames are still executed,
         // because act is left alone.
         const std::uint32_t ordinal = f.command == 0 ? frame.overall : frame.ofCommand;
         if (ordinal <= f.value) {
             effect.answer = false;
         }
     }},
    {FaultKind::drop_program_frame, "drop program frame reply",
     [](const Fault& f, const FrameOrdinals& frame, FaultEffect& effect) {
         // Equality loses one reply only: a repeat of the frame has the next ordinal and is
         // answered.
         if (frame.command == COMMAND_PROGRAM && frame.ofCommand == f.value) {
             effect.answer = false;
         }
     }},
    {FaultKind::silent, "silent",
     [](const Fault&, const FrameOrdinals&, FaultEffect& effect) {
         effect.act = false;
         effect.answer = false;
     }},
    {FaultKind::delay_replies, "delay replies",
     [](const Fault& f, const FrameOrdinals&, FaultEffect& effect) {
         effect.delay += std::chrono::milliseconds(f.value);
     }},
    {FaultKind::noise_before_reply, "noise before reply",
     [](const Fault& f, const FrameOrdinals&, FaultEffect& effect) {
         effect.noiseBytes += f.value;
     }},
    {FaultKind::bad_crc_before_reply, "bad CRC frame before reply",
     [](const Fault&, const FrameOrdinals&, FaultEffect& effect) { effect.badCrcFirst = true; }},
    {FaultKind::corrupt_before_verify, "corrupt flash before verify",
     [](const Fault& f, const FrameOrdinals& frame, FaultEffect& effect) {
         if (frame.command == COMMAND_VERIFY) {
             effect.corruptOffset = f.value;
         }
     }},
    {FaultKind::stop_after_frame, "stop after frame",
     [](const Fault& f, const FrameOrdinals& frame, FaultEffect& effect) {
         // Compares the overall ordinal even when the fault names a command. With value 3, frames
         // 1 to 3 pass and frame 4 is the first one ignored.
         if (frame.overall > f.value) {
             effect.act = false;
             effect.answer = false;
         }
     }},
    {FaultKind::lose_request, "lose request",
     [](const Fault&, const FrameOrdinals&, FaultEffect& effect) {
         effect.act = false;
         effect.answer = false;
     }},
    {FaultKind::duplicate_reply, "duplicate reply",
     [](const Fault& f, const FrameOrdinals&, FaultEffect& effect) {
         effect.duplicateGap = std::chrono::milliseconds(f.value);
     }},
    {FaultKind::split_reply, "split reply",
     [](const Fault& f, const FrameOrdinals&, FaultEffect& effect) {
         effect.splitGap = std::chrono::milliseconds(f.value);
     }},
    {FaultKind::corrupt_outside_range, "corrupt flash outside the verify range",
     [](const Fault&, const FrameOrdinals& frame, FaultEffect& effect) {
         if (frame.command == COMMAND_VERIFY) {
             effect.corruptOutside = true;
         }
     }},
}};

// A well-mixed 64-bit value of its input (splitmix64's finaliser).
std::uint64_t Mix(std::uint64_t x) {
    // Unsigned arithmetic wraps modulo 2^64 here, and the mixing relies on it.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A fault must pass the command filter, then the ordinal window, then the percentage draw.
bool Admitted(const Fault& fault, const FrameOrdinals& frame, std::size_t index,
              std::uint64_t seed) {
    if (fault.command != 0 && fault.command != frame.command) {
        return false;
    }
    const std::uint32_t ordinal = fault.command == 0 ? frame.overall : frame.ofCommand;
    // Both ends are inclusive: first 3 and last 5 admit ordinals 3, 4 and 5.
    if ((fault.first != 0 && ordinal < fault.first) || (fault.last != 0 && ordinal > fault.last)) {
        return false;
    }
    if (fault.percent >= 100) {
        return true;
    }
    // The fault's index takes part so that two faults draw separately for one frame: frame 2 with
    // index 1 feeds in 129. Moving a fault within the plan therefore changes which frames it hits.
    const std::uint64_t draw = Mix(seed ^ Mix(frame.overall * 64ull + index));
    // A percent of 30 accepts remainders 0 to 29, and 0 accepts none.
    return draw % 100 < fault.percent;
}

// Gives null for a kind without a row; ToString then answers "?" and ApplyFaultPlan skips the
// fault.
const FaultRow* FindRow(FaultKind kind) {
    for (const auto& row : FAULT_TABLE) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

std::string_view ToString(FaultKind kind) {
    const FaultRow* row = FindRow(kind);
    return row != nullptr ? row->name : "?";
}

FaultEffect ApplyFaultPlan(const FaultPlan& plan, const FrameOrdinals& frame, std::uint64_t seed) {
    FaultEffect effect;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Fault& fault = plan[i];
        if (!Admitted(fault, frame, i, seed)) {
            continue;
        }
        if (const FaultRow* row = FindRow(fault.kind)) {
            row->rule(fault, frame, effect);
        }
    }
    return effect;
}

} // namespace ostrel::sim
