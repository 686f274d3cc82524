#include "firmware/HexFileCheck.h"

#include "firmware/FirmwareImage.h"
#include "firmware/HexDigits.h"
#include "wire/FrameCrc16.h"
#include "wire/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Both ends are 64-bit so that they compare correctly with a record's end, which can lie past
// 0xFFFFFFFF.
constexpr uint64_t FLASH_IMAGE_END = uint64_t{FLASH_IMAGE_BASE} + FLASH_IMAGE_SIZE;
constexpr uint64_t ADDRESS_SPACE_END = uint64_t{1} << 32;

const char* const TYPE_NAMES[6] = {"Data",
                                   "End Of File",
                                   "Extended Segment Address",
                                   "Start Segment Address",
                                   "Extended Linear Address",
                                   "Start Linear Address"};
// Indexed by record type. The entry for Data is a placeholder: CheckRecord skips this comparison
// for type 0.
const uint8_t TYPE_BYTE_COUNTS[6] = {0, 0, 2, 4, 2, 4}; // Data: any

std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v & 0xFF);
    return buf;
}

std::string Hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Names a character for a message. Bytes outside printable ASCII are given in hexadecimal, so that
// a binary file cannot put control characters into the report.
std::string Describe(uint8_t c) {
    if (c == '\r')
        return "a carriage return";
    if (c >= 0x20 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    return "byte " + Hex2(c);
}

// A Data record kept for the verification range: its place in the image and where its bytes
// stand in the pool of image bytes.
struct ImageRecord {
    // Relative to FLASH_IMAGE_BASE, not a device address.
    uint32_t offset;
    uint32_t count;
    // An index rather than a pointer, since m_pool may move its storage as it grows.
    std::size_t pool;
};

class HexChecker {
public:
    // Keeps the pointer without copying, so the text must outlive the checker.
    HexChecker(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    void Run(HexCheckResult& result) {
        m_result = &result;
        if (m_size == 0) {
            Problem(1, "the text is empty");
            return;
        }
        // The reader's positions and sizes are 32-bit.
        if (m_size > 0xFFFFFFFFu) {
            Problem(1, "the text is larger than 4 GiB");
            return;
        }
        uint32_t number = 0;
        // A line feed ends a line rather than starting one: "a\n" is one line, while "a\n\n" is
        // two, the second of them blank.
        for (std::size_t begin = 0; begin < m_size;) {
            const auto* lf =
                static_cast<const uint8_t*>(std::memchr(m_data + begin, '\n', m_size - begin));
            const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - m_data) : m_size;
            ++number;
            CheckLine(number, m_data + begin, end - begin);
            begin = end + 1;
        }
        m_result->summary.lines = number;
        // Line numbers start at 1, so 0 means that no End Of File record was met. The problem is
        // put on the last line.
        if (m_eofLine == 0)
            Problem(number, "the text ends without an End Of File record");
        Summarise();
    }

private:
    void Problem(uint32_t line, std::string message) {
        // Problems stay in line order: a run of records outside the flash that is still open
        // began on an earlier line.
        FlushOutside();
        Add(line, std::move(message));
    }

    void Add(uint32_t line, std::string message) {
        ++m_result->problemCount;
        if (m_result->problems.size() < HEX_MAX_LISTED_PROBLEMS)
            m_result->problems.push_back(HexProblem{line, std::move(message)});
    }

    void CheckLine(uint32_t number, const uint8_t* line, std::size_t length) {
        // The reader counts the line feed, or for a last line without one the place it would
        // take, against its limit.
        if (length + 1 > HEX_MAX_LINE)
            Problem(number, std::to_string(length + 1) +
                                " characters with its line end, more than the " +
                                std::to_string(HEX_MAX_LINE) + " the reader takes");
        // Dropped only after the length test, because it counts towards the limit. Just one is
        // removed: a second would be reported as a character that is no hexadecimal digit.
        if (length > 0 && line[length - 1] == '\r')
            --length;
        // Reported once per text, however many lines follow; those lines are still checked like
        // any others.
        if (m_eofLine != 0 && !m_afterEofReported) {
            m_afterEofReported = true;
            Problem(number, "text after the End Of File record on line " +
                                std::to_string(m_eofLine) + ", which must be the last line");
        }
        if (length == 0) {
            Problem(number, "blank line: reading stops at it");
            return;
        }
        if (line[0] != ':') {
            Problem(number, "does not begin with ':'");
            return;
        }
        // Counted before the digits are looked at, so a line with bad digits is still a record
        // here.
        ++m_result->summary.records;
        std::vector<uint8_t>& bytes = m_bytes;
        bytes.clear();
        for (std::size_t i = 1; i < length; ++i) {
            if (HexDigitValue(line[i]) < 0) {
                // Only the first bad character of a line is reported. Columns are 1-based with the
                // colon as column 1, so i = 1 is column 2.
                Problem(number, Describe(line[i]) + " at column " + std::to_string(i + 1) +
                                    " is not a hexadecimal digit");
                return;
            }
        }
        if ((length - 1) % 2 != 0) {
            Problem(number,
                    "odd number of hexadecimal digits (" + std::to_string(length - 1) + ")");
            return;
        }
        // The first digit is the high half: "3c" gives 3 << 4 | 12 = 0x3c. The even count tested
        // above keeps i + 1 inside the line.
        for (std::size_t i = 1; i < length; i += 2)
            bytes.push_back(
                static_cast<uint8_t>(HexDigitValue(line[i]) << 4 | HexDigitValue(line[i + 1])));
        // Done before the record is judged, so short records and those with a wrong checksum also
        // take their place in the frames.
        AddToFrame(bytes);
        if (bytes.size() < 5) {
            Problem(number, "too short for a record: " + std::to_string(bytes.size()) +
                                " bytes, at least 5 needed");
            return;
        }
        CheckRecord(number, bytes);
    }

    void CheckRecord(uint32_t number, const std::vector<uint8_t>& bytes) {
        const uint8_t count = bytes[0];
        const uint8_t type = bytes[3];
        const std::size_t dataOnLine = bytes.size() - 5;
        const bool countAgrees = count == dataOnLine;
        if (!countAgrees)
            Problem(number, "byte count is " + std::to_string(count) + ", but the line holds " +
                                std::to_string(dataOnLine) + " data bytes");
        uint8_t sum = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            sum = static_cast<uint8_t>(sum + bytes[i]);
        const uint8_t expected = static_cast<uint8_t>(0x100 - sum);
        if (bytes.back() != expected)
            Problem(number, "checksum is " + Hex2(bytes.back()) + ", expected " + Hex2(expected));
        if (type > 5) {
            Problem(number, "record type " + Hex2(type) + " is not one of 00 to 05");
            SetBases(0, 0);
            // The Data records after it up to the next address record land wherever the
            // cleared bases put them; that is this record's fault, reported once here.
            m_basesLost = true;
            return;
        }
        ++m_result->summary.recordsByType[type];
        if (type != 0 && count != TYPE_BYTE_COUNTS[type])
            Problem(number, std::string(TYPE_NAMES[type]) + " record with byte count " +
                                std::to_string(count) + ", expected " +
                                std::to_string(TYPE_BYTE_COUNTS[type]));
        switch (type) {
        case 0:
            if (countAgrees)
                CheckData(number, bytes);
            break;
        case 1:
            m_eofLine = number;
            SetBases(0, 0);
            break;
        case 2:
        case 4:
            // As in BuildImage, an address record without both value bytes sets nothing.
            if (bytes.size() >= 6) {
                const uint32_t value = bytes[4] << 8 | bytes[5];
                SetBases(type == 2 ? value * 16 : 0, type == 4 ? value * 65536 : 0);
            }
            break;
        default:
            SetBases(0, 0);
            break;
        }
    }

    void SetBases(uint32_t segment, uint32_t linear) {
        m_segmentBase = segment;
        m_linearBase = linear;
        m_basesLost = false;
    }

    void CheckData(uint32_t number, const std::vector<uint8_t>& bytes) {
        const uint8_t count = bytes[0];
        m_result->summary.dataBytes += count;
        const uint32_t address =
            ((bytes[1] << 8 | bytes[2]) + m_segmentBase + m_linearBase) | 0x80000000u;
        const uint64_t end = uint64_t{address} + count;
        if (address >= EXCLUDED_ADDRESS_START) {
            if (end > ADDRESS_SPACE_END)
                Problem(number, "Data record at " + Hex8(address) + " (" + std::to_string(count) +
                                    " bytes) runs past the end of the 32-bit address space");
            return;
        }
        if (address >= FLASH_IMAGE_BASE && address < FLASH_IMAGE_END && end <= FLASH_IMAGE_END) {
            m_image.push_back(ImageRecord{address - FLASH_IMAGE_BASE, count, m_pool.size()});
            m_pool.insert(m_pool.end(), bytes.begin() + 4, bytes.begin() + 4 + count);
            return;
        }
        if (m_basesLost)
            return;
        // The usual cause of a low address: a base that does not point into the flash.
        const char* why = "";
        if (m_segmentBase != 0)
            why = " (an Extended Segment Address cannot reach the flash)";
        else if (m_linearBase == 0)
            why = " (no Extended Linear Address record is in force)";
        // Records outside the flash on consecutive lines under the same base are one mistake
        // (a segment linked to the wrong place): one problem for the run.
        OutsideRun& run = m_outside;
        if (run.records != 0 && run.lastLine + 1 == number && run.why == why) {
            run.lastLine = number;
            run.start = std::min(run.start, address);
            run.end = std::max(run.end, end);
            run.bytes += count;
            ++run.records;
            return;
        }
        FlushOutside();
        run = OutsideRun{number, number, address, end, count, 1, why};
    }

    void FlushOutside() {
        OutsideRun& run = m_outside;
        if (run.records == 0)
            return;
        const std::string outside = "outside the program flash " + Hex8(FLASH_IMAGE_BASE) + ".." +
                                    Hex8(FLASH_IMAGE_BASE + FLASH_IMAGE_SIZE - 1) +
                                    " and the boot region from " + Hex8(EXCLUDED_ADDRESS_START) +
                                    run.why;
        if (run.records == 1)
            Add(run.firstLine, "Data record at " + Hex8(run.start) + " (" +
                                   std::to_string(run.bytes) + " bytes) lies " + outside);
        else
            Add(run.firstLine, std::to_string(run.records) + " Data records from " +
                                   Hex8(run.start) + " to " +
                                   Hex8(static_cast<uint32_t>(run.end - 1)) + " (" +
                                   std::to_string(run.bytes) + " bytes) lie " + outside);
        run.records = 0;
    }

    // Program frames as the engine fills them (ProgramFrameTakes), each a payload of the command
    // byte and the records' bytes, framed with its CRC and escapes as the engine sends it.
    // Frames are summed up as the records come, so that nothing per line is kept.
    void AddToFrame(const std::vector<uint8_t>& record) {
        // The first record of a frame is taken without asking ProgramFrameTakes. A record that no
        // longer fits closes the current frame and opens the next.
        const auto recordBytes = static_cast<uint32_t>(record.size());
        if (m_frameRecords != 0 &&
            !ProgramFrameTakes(static_cast<uint32_t>(m_frame.size()),
                               static_cast<uint32_t>(m_frameRecords), recordBytes))
            EndFrame();
        if (m_frameRecords == 0)
            m_frame.assign(1, CMD_PROGRAM);
        m_frame.insert(m_frame.end(), record.begin(), record.end());
        ++m_frameRecords;
    }

    void EndFrame() {
        if (m_frameRecords == 0)
            return;
        HexSummary& s = m_result->summary;
        ++s.frames;
        m_frameRecords = 0;
        // Taken before the CRC is appended, since the payload figure leaves it out.
        s.largestPayload = std::max(s.largestPayload, static_cast<uint32_t>(m_frame.size()));
        const uint16_t crc = FrameCrc16(m_frame.data(), static_cast<uint32_t>(m_frame.size()));
        m_frame.push_back(static_cast<uint8_t>(crc & 0xFF));
        m_frame.push_back(static_cast<uint8_t>(crc >> 8));
        // The CRC bytes are in m_frame by now, so they are escaped like the payload. A payload of
        // 10 bytes with two that need escaping takes 10 + 2 + 2 + 2 = 16 on the wire.
        uint32_t size = static_cast<uint32_t>(m_frame.size()) + 2; // SOH and EOT
        for (uint8_t b : m_frame)
            size += (b == SOH || b == EOT || b == DLE) ? 1 : 0;
        s.largestFrame = std::max(s.largestFrame, size);
    }

    void Summarise() {
        FlushOutside();
        EndFrame();
        HexSummary& s = m_result->summary;
        if (m_image.empty())
            return;
        uint32_t lowest = 0xFFFFFFFF;
        uint32_t highestEnd = 0;
        for (const ImageRecord& r : m_image) {
            lowest = std::min(lowest, r.offset);
            highestEnd = std::max(highestEnd, r.offset + r.count);
            s.imageDataBytes += r.count;
        }
        // The range as BuildImage gives it: start aligned down to 4, the end lengthened by its
        // own two low bits (the image base is a multiple of 4, so offsets align alike), and the
        // end kept inside the image.
        const uint32_t first = lowest & ~3u;
        const uint32_t last = std::min<uint32_t>(highestEnd + (highestEnd & 3), FLASH_IMAGE_SIZE);
        std::vector<uint8_t> range(last - first, 0xFF);
        for (const ImageRecord& r : m_image)
            std::copy(m_pool.begin() + r.pool, m_pool.begin() + r.pool + r.count,
                      range.begin() + (r.offset - first));
        s.start = FLASH_IMAGE_BASE + first;
        s.length = last - first;
        s.crc = FrameCrc16(range.data(), s.length);
    }

    const uint8_t* m_data;
    std::size_t m_size;
    HexCheckResult* m_result = nullptr;
    uint32_t m_segmentBase = 0;
    uint32_t m_linearBase = 0;
    uint32_t m_eofLine = 0;
    bool m_afterEofReported = false;
    // An unknown record type cleared the bases; no address record has set them since.
    bool m_basesLost = false;
    // Consecutive Data records outside the flash not yet reported.
    struct OutsideRun {
        uint32_t firstLine = 0;
        uint32_t lastLine = 0;
        uint32_t start = 0;
        uint64_t end = 0;
        uint64_t bytes = 0;
        uint32_t records = 0;
        const char* why = "";
    } m_outside;
    // A member so that its storage is reused from line to line.
    std::vector<uint8_t> m_bytes; // the line being checked, as bytes
    std::vector<uint8_t> m_frame; // the program frame being summed up
    std::size_t m_frameRecords = 0;
    std::vector<ImageRecord> m_image; // in text order: the later record wins
    std::vector<uint8_t> m_pool;      // the bytes of the records in m_image
};

} // namespace

std::string FormatHexProblem(const HexProblem& problem) {
    return "line " + std::to_string(problem.line) + ": " + problem.message;
}

std::string HexProblemTotalText(const std::string& name, const HexCheckResult& check) {
    const std::size_t unlisted = check.problemCount - check.problems.size();
    std::string total = name + ": " + std::to_string(check.problemCount) +
                        (check.problemCount == 1 ? " problem" : " problems");
    if (unlisted != 0)
        total += " (" + std::to_string(unlisted) + " not listed)";
    return total + "; nothing was sent to the device";
}

std::string CannotReadFirmwareText(const std::string& name, const std::string& reason) {
    return "cannot read firmware file \"" + name + "\": " + reason;
}

std::string FirmwareTooLargeReason() {
    return "larger than " + std::to_string(MAX_FIRMWARE_FILE >> 20) +
           " MiB, too large for a firmware text";
}

HexCheckResult CheckHexText(const uint8_t* data, std::size_t size) noexcept {
    HexCheckResult result;
    try {
        HexChecker(data, size).Run(result);
    } catch (...) {
        // Only allocation can fail here; the partial result would mislead.
        result = HexCheckResult{};
        // Set before the message is stored: if even that allocation fails, the list stays empty
        // but Ok() is still false.
        result.problemCount = 1;
        try {
            result.problems.push_back(HexProblem{1, "not enough memory to check the text"});
        } catch (...) {
        }
    }
    return result;
}
