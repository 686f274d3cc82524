#pragma once

#include "sim/FlashModel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel::sim {

struct RecordProblem {
    enum class Kind {
        bad_checksum,  // the record's bytes do not sum to 0; nothing of it is applied
        truncated,     // the payload ends inside the record (or inside its 5 fixed bytes)
        outside_flash, // a data byte falls outside program and boot flash
        not_erased,    // a data byte landed on flash that still held other data
        bad_address,   // an address record without exactly two data bytes
        unknown_type,  // a record type that Intel HEX does not define
    };
    Kind kind;
    std::uint32_t programFrame; // 1-based count of program frames since start-up
    std::size_t offset;         // position of the record in the frame's payload
    std::uint32_t address;      // device address of the first byte concerned, where one applies
};

std::string_view ToString(RecordProblem::Kind kind);

// Lays the Intel HEX records of program frames into the flash model. The address bases
// live here, not per frame: an address record in one frame governs the data records of the
// frames that follow it.
class RecordWriter {
public:
    // `records` is the program payload after the command code. Problems are appended.
    void Apply(std::span<const std::uint8_t> records, std::uint32_t programFrame, FlashModel& flash,
               std::vector<RecordProblem>& problems);

    // A new update starts from zero bases, as a fresh hex text does.
    void Reset() { m_segmentBase = m_linearBase = 0; }

private:
    void ApplyData(std::span<const std::uint8_t> record, RecordProblem problemAt, FlashModel& flash,
                   std::vector<RecordProblem>& problems);

    std::uint32_t m_segmentBase = 0;
    std::uint32_t m_linearBase = 0;
};

} // namespace ostrel::sim
