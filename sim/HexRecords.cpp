/*
 * Decodes the binary Intel HEX records packed back to back in a program payload and writes their
 * data to the flash model. Apply cuts out one record at a time, checks its length and checksum,
 * then either updates the address bases or passes the data to ApplyData. The bases outlive the
 * call, so frames must be applied in order. Errors are collected in the caller's vector and do not
 * undo bytes already written.
 */
#include "sim/HexRecords.h"

#include <numeric>

namespace ostrel::sim {

namespace {

constexpr std::uint8_t TYPE_DATA = 0x00;
constexpr std::uint8_t TYPE_END_OF_FILE = 0x01;
constexpr std::uint8_t TYPE_EXTENDED_SEGMENT = 0x02;
constexpr std::uint8_t TYPE_START_SEGMENT = 0x03;
constexpr std::uint8_t TYPE_EXTENDED_LINEAR = 0x04;
constexpr std::uint8_t TYPE_START_LINEAR = 0x05;

constexpr std::size_t RECORD_OVERHEAD = 5; // count, address (2), type, checksum

} // namespace

std::string_view ToString(RecordProblem::Kind kind) {
    switch (kind) {
    case RecordProblem::Kind::bad_checksum:
        return "bad checksum";
    case RecordProblem::Kind::truncated:
        return "truncated record";
    case RecordProblem::Kind::outside_flash:
        return "data outside flash";
    case RecordProblem::Kind::not_erased:
        return "flash not erased";
    case RecordProblem::Kind::bad_address:
        return "malformed address record";
    case RecordProblem::Kind::unknown_type:
        return "unknown record type";
    }
    return "?";
}

// Apply has already checked the record's length, so the count byte can be trusted as an index
// bound. problemAt is a copy that already holds the frame and offset; only kind and address are
// filled in here.
void RecordWriter::ApplyData(std::span<const std::uint8_t> record, RecordProblem problemAt,
                             FlashModel& flash, std::vector<RecordProblem>& problems) {
    const std::uint32_t offset = static_cast<std::uint32_t>((record[1] << 8) | record[2]);
    // With a linear base of 0x1D000000 and offset 0x0010, setting bit 31 gives 0x9D000010, the
    // form FlashModel expects.
    const std::uint32_t address = (offset + m_segmentBase + m_linearBase) | 0x80000000u;
    const std::size_t count = record[0];
    bool reportedOutside = false;
    bool reportedNotErased = false;
    // A failing byte does not stop the loop, so the rest of the record is still written.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        const auto result = flash.Program(at, record[4 + i]);
        // One problem per record and kind is enough to point at it.
        if (result == FlashModel::WriteResult::outside && !reportedOutside) {
            reportedOutside = true;
            problemAt.kind = RecordProblem::Kind::outside_flash;
            problemAt.address = at;
            problems.push_back(problemAt);
        } else if (result == FlashModel::WriteResult::not_erased && !reportedNotErased) {
            reportedNotErased = true;
            problemAt.kind = RecordProblem::Kind::not_erased;
            problemAt.address = at;
            problems.push_back(problemAt);
        }
    }
}

void RecordWriter::Apply(std::span<const std::uint8_t> records, std::uint32_t programFrame,
                         FlashModel& flash, std::vector<RecordProblem>& problems) {
    std::size_t pos = 0;
    while (pos < records.size()) {
        // The extra 1 accounts for the command code, which is not part of records. Truncated is
        // the starting kind, and later checks overwrite it.
        RecordProblem problem{RecordProblem::Kind::truncated, programFrame, pos + 1, 0};
        const std::size_t left = records.size() - pos;
        // The first test makes sure that the count byte has a whole record header behind it. A
        // count of 16 needs 21 bytes. Without a full record the start of the next is unknown, so
        // parsing ends here.
        if (left < RECORD_OVERHEAD || left < records[pos] + RECORD_OVERHEAD) {
            problems.push_back(problem);
            return;
        }
        const auto record = records.subspan(pos, records[pos] + RECORD_OVERHEAD);
        // Advanced before the checks, so that a rejected record is stepped over and not read
        // again.
        pos += record.size();

        // The checksum byte brings the sum to a multiple of 256: 02 00 00 04 1D 00 DD adds up to
        // 0x100.
        const unsigned sum = std::accumulate(record.begin(), record.end(), 0u);
        if ((sum & 0xFF) != 0) {
            problem.kind = RecordProblem::Kind::bad_checksum;
            problems.push_back(problem);
            continue;
        }
        const std::uint8_t type = record[3];
        // Bytes 4 and 5 are read as an address only when the count says both are data.
        const std::uint32_t value = record[0] == 2 ? ((record[4] << 8) | record[5]) : 0;
        switch (type) {
        case TYPE_DATA:
            ApplyData(record, problem, flash, problems);
            break;
        case TYPE_EXTENDED_SEGMENT:
        case TYPE_EXTENDED_LINEAR:
            // A malformed address record leaves the previous bases in force.
            if (record[0] != 2) {
                problem.kind = RecordProblem::Kind::bad_address;
                problems.push_back(problem);
                break;
            }
            // Each address record sets its own base and clears the other, so the two never add up:
            // linear 0x1D00 gives 0x1D000000, segment 0x1000 gives 0x10000.
            m_segmentBase = type == TYPE_EXTENDED_SEGMENT ? value << 4 : 0;
            m_linearBase = type == TYPE_EXTENDED_LINEAR ? value << 16 : 0;
            break;
        // Accepted without effect: an end-of-file record neither stops the loop nor clears the
        // bases.
        case TYPE_END_OF_FILE:
        case TYPE_START_SEGMENT:
        case TYPE_START_LINEAR:
            break;
        default:
            problem.kind = RecordProblem::Kind::unknown_type;
            problems.push_back(problem);
            break;
        }
    }
}

} // namespace ostrel::sim
