#include "sim/HexRecords.h"

#include <numeric>

namespace ostrel::sim {

namespace {

constexpr std::uint8_t type_data = 0x00;
constexpr std::uint8_t type_end_of_file = 0x01;
constexpr std::uint8_t type_extended_segment = 0x02;
constexpr std::uint8_t type_start_segment = 0x03;
constexpr std::uint8_t type_extended_linear = 0x04;
constexpr std::uint8_t type_start_linear = 0x05;

constexpr std::size_t record_overhead = 5; // count, address (2), type, checksum

} // namespace

std::string_view to_string(RecordProblem::Kind kind) {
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

void RecordWriter::apply_data(std::span<const std::uint8_t> record, RecordProblem problem_at,
                              FlashModel& flash, std::vector<RecordProblem>& problems) {
    const std::uint32_t offset = static_cast<std::uint32_t>((record[1] << 8) | record[2]);
    const std::uint32_t address = (offset + segment_base_ + linear_base_) | 0x80000000u;
    const std::size_t count = record[0];
    bool reported_outside = false;
    bool reported_not_erased = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        const auto result = flash.program(at, record[4 + i]);
        // One problem per record and kind is enough to point at it.
        if (result == FlashModel::WriteResult::outside && !reported_outside) {
            reported_outside = true;
            problem_at.kind = RecordProblem::Kind::outside_flash;
            problem_at.address = at;
            problems.push_back(problem_at);
        } else if (result == FlashModel::WriteResult::not_erased && !reported_not_erased) {
            reported_not_erased = true;
            problem_at.kind = RecordProblem::Kind::not_erased;
            problem_at.address = at;
            problems.push_back(problem_at);
        }
    }
}

void RecordWriter::apply(std::span<const std::uint8_t> records, std::uint32_t program_frame,
                         FlashModel& flash, std::vector<RecordProblem>& problems) {
    std::size_t pos = 0;
    while (pos < records.size()) {
        RecordProblem problem{RecordProblem::Kind::truncated, program_frame, pos + 1, 0};
        const std::size_t left = records.size() - pos;
        if (left < record_overhead || left < records[pos] + record_overhead) {
            problems.push_back(problem);
            return;
        }
        const auto record = records.subspan(pos, records[pos] + record_overhead);
        pos += record.size();

        const unsigned sum = std::accumulate(record.begin(), record.end(), 0u);
        if ((sum & 0xFF) != 0) {
            problem.kind = RecordProblem::Kind::bad_checksum;
            problems.push_back(problem);
            continue;
        }
        const std::uint8_t type = record[3];
        const std::uint32_t value = record[0] == 2 ? ((record[4] << 8) | record[5]) : 0;
        switch (type) {
        case type_data:
            apply_data(record, problem, flash, problems);
            break;
        case type_extended_segment:
        case type_extended_linear:
            if (record[0] != 2) {
                problem.kind = RecordProblem::Kind::bad_address;
                problems.push_back(problem);
                break;
            }
            segment_base_ = type == type_extended_segment ? value << 4 : 0;
            linear_base_ = type == type_extended_linear ? value << 16 : 0;
            break;
        case type_end_of_file:
        case type_start_segment:
        case type_start_linear:
            break;
        default:
            problem.kind = RecordProblem::Kind::unknown_type;
            problems.push_back(problem);
            break;
        }
    }
}

} // namespace ostrel::sim
