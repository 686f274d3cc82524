/*
 * Measures an Intel HEX text against fixed figures and reports each mismatch as a message. The
 * work goes in five stages: characters and line ends, decoding, record kinds and counts, address
 * layout, and the frames the records fill. Decoding builds one list of records that the later
 * stages walk, and the stages share one list of problems. A stage starts only while that list is
 * empty, because later stages index into the records relying on what earlier ones established.
 */
#include "tools/FirmwareGenerator.h"

#include "wire/FrameCrc16.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

// The figures are checked on the text as written, parsed back from its characters, so that a
// slip in rendering is caught as surely as one in the layout.

namespace {

// These figures depend on each other, so changing one usually moves others. The size follows from
// the line lengths: 2502 x 45 + 19 x 29 + 5 x 37 + 7 x 21 for Data, 72 x 17 for address records
// and 13 for the last line make 114710.
constexpr std::size_t TEXT_SIZE = 114710;
constexpr std::size_t LINES = 2606;
// A 16-byte Data record: the colon, 21 bytes as 42 digits, then CR LF.
constexpr std::size_t LONGEST_LINE = 45;
constexpr std::size_t DATA_RECORDS = 2533;
// Two address records open the boot block and two open each of the 35 runs: 2 x 36.
constexpr std::size_t ELA_RECORDS = 72;
constexpr std::size_t RUNS = 35;
constexpr uint32_t RANGE_START = 0x5180;
constexpr uint32_t RANGE_END = 0xFFCC;
// Boot records are not counted: 2502 x 16 + 19 x 8 + 5 x 12 + 3 x 4. Together with the gaps this
// fills the range: 40256 + 4364 = 0xFFCC - 0x5180 = 44620.
constexpr uint32_t FLASH_DATA_BYTES = 40256;
constexpr uint32_t GAP_TOTAL = 4364;
constexpr uint32_t IMAGE_START = 0x9D005180;
constexpr uint32_t IMAGE_LENGTH = 44620;
constexpr std::size_t RECORDS_PER_FRAME = 11;
constexpr std::size_t FRAMES = 237;
// The command byte and 11 records of 21 bytes: 1 + 231. CRC, escapes and framing come on top.
constexpr std::size_t MAX_PAYLOAD = 232;
constexpr std::size_t MAX_FRAME = 282;
const std::map<std::size_t, std::size_t> DATA_BY_SIZE{{16, 2502}, {8, 19}, {12, 5}, {4, 7}};

// One decoded record, its bytes in text order: count, address high and low, type, data, checksum.
// The accessors do no bounds checks; ParseLines stores no record shorter than five bytes.
struct Line {
    std::size_t number = 0;
    std::vector<uint8_t> bytes;
    uint8_t Type() const { return bytes[3]; }
    uint32_t Address() const { return bytes[1] << 8 | bytes[2]; }
    std::size_t Count() const { return bytes[0]; }
    // Needs a record with two data bytes; one without data has no bytes[5]. Callers therefore test
    // for type 4 first, which CheckRecords accepts only with a count of 2.
    uint32_t Value() const { return bytes[4] << 8 | bytes[5]; }
};

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Upper-case digits give no value, which is how ParseLines enforces the letter case.
std::optional<uint8_t> LowerHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

class FigureCheck {
public:
    explicit FigureCheck(const std::string& text) : m_text(text) {}

    std::vector<std::string> Run() {
        CheckText();
        if (m_problems.empty())
            ParseLines();
        if (m_problems.empty())
            CheckRecords();
        if (m_problems.empty())
            CheckLayout();
        if (m_problems.empty())
            CheckFrames();
        return m_problems;
    }

private:
    // Both values must have the same type for T to be deduced, hence casts such as std::size_t{1}
    // at the calls.
    template <typename T> void Expect(const char* what, T got, T want) {
        if (got != want)
            m_problems.push_back(std::string(what) + " is " + std::to_string(got) + ", expected " +
                                 std::to_string(want));
    }
    void Fail(std::string what) { m_problems.push_back(std::move(what)); }

    void CheckText() {
        Expect("text size", m_text.size(), TEXT_SIZE);
        if (m_text.find('\0') != std::string::npos)
            Fail("the text holds a zero byte");
        if (m_text.size() < 2 || m_text.compare(m_text.size() - 2, 2, "\r\n") != 0)
            Fail("the text does not end with CR LF");
        std::size_t lines = 0;
        std::size_t longest = 0;
        for (std::size_t begin = 0; begin < m_text.size();) {
            const std::size_t lf = m_text.find('\n', begin);
            const std::size_t end = lf == std::string::npos ? m_text.size() : lf + 1;
            const std::string line = m_text.substr(begin, end - begin);
            ++lines;
            longest = std::max(longest, line.size());
            // The first CR must be the one in the line's ending, so a stray CR inside the line
            // fails too. Fewer than three characters means nothing precedes CR LF.
            if (line.size() < 3 || line.compare(line.size() - 2, 2, "\r\n") != 0 ||
                line.find('\r') != line.size() - 2)
                Fail("line " + std::to_string(lines) + " is blank or not ended by one CR LF");
            begin = end;
        }
        Expect("line count", lines, LINES);
        Expect("longest line", longest, LONGEST_LINE);
    }

    void ParseLines() {
        std::size_t number = 0;
        for (std::size_t begin = 0; begin < m_text.size();) {
            // Cannot miss: CheckText has already shown that every line ends with CR LF.
            const std::size_t end = m_text.find("\r\n", begin);
            const std::string body = m_text.substr(begin, end - begin);
            begin = end + 2;
            ++number;
            const bool last = begin == m_text.size();
            // The closing line is compared as text because its upper-case FF would fail
            // LowerHexDigit. Its bytes are then entered by hand, so that CheckFrames packs it like
            // any other record.
            if (last) {
                if (body != ":00000001FF")
                    Fail("the last line is not \":00000001FF\"");
                m_lines.push_back(Line{number, {0, 0, 0, 1, 0xFF}});
                continue;
            }
            Line line{number, {}};
            // Eleven characters are the colon and the five bytes of a record without data. The
            // length is odd because digit pairs follow the colon.
            bool ok = body.size() >= 11 && body[0] == ':' && body.size() % 2 == 1;
            for (std::size_t i = 1; ok && i + 1 < body.size(); i += 2) {
                const auto hi = LowerHexDigit(body[i]);
                const auto lo = LowerHexDigit(body[i + 1]);
                ok = hi && lo;
                if (ok)
                    line.bytes.push_back(static_cast<uint8_t>(*hi << 4 | *lo));
            }
            if (!ok) {
                Fail("line " + std::to_string(number) + " is not a record in lower-case digits");
                continue;
            }
            // The checksum byte brings the sum of all bytes to 0 modulo 256. For 02 00 00 04 1f c0
            // the sum is 0xE5, so the checksum is 1b.
            uint8_t sum = 0;
            for (uint8_t b : line.bytes)
                sum = static_cast<uint8_t>(sum + b);
            if (sum != 0)
                Fail("line " + std::to_string(number) + " has a wrong checksum");
            if (line.Count() + 5 != line.bytes.size())
                Fail("line " + std::to_string(number) + " has a wrong byte count");
            m_lines.push_back(std::move(line));
        }
    }

    void CheckRecords() {
        std::map<std::size_t, std::size_t> dataBySize;
        std::size_t ela = 0;
        std::size_t eof = 0;
        // Holds the address value of the line just before, or 0xFFFFFFFF if that was no address
        // record. A nonzero value passes only directly after 0x0000.
        uint32_t previousEla = 0xFFFFFFFF;
        for (const Line& line : m_lines) {
            const std::string where = "line " + std::to_string(line.number);
            if (line.Type() == 0) {
                ++dataBySize[line.Count()];
            } else if (line.Type() == 4 && line.Count() == 2) {
                ++ela;
                const uint32_t value = line.Value();
                if (value != 0x0000 && value != 0x1D00 && value != 0x1FC0)
                    Fail(where + ": Extended Linear Address value not 0x0000, 0x1D00 or 0x1FC0");
                if (value != 0 && previousEla != 0)
                    Fail(where + ": Extended Linear Address does not follow one of 0x0000");
                if (line.number == 1 && value != 0)
                    Fail("the text does not begin with an Extended Linear Address of 0x0000");
                previousEla = value;
                continue;
            } else if (line.Type() == 1 && line.number == m_lines.size()) {
                ++eof;
            } else {
                Fail(where + ": unexpected record type");
            }
            previousEla = 0xFFFFFFFF;
        }
        Expect("Extended Linear Address records", ela, ELA_RECORDS);
        Expect("End Of File records", eof, std::size_t{1});
        // The sizes in DATA_BY_SIZE add up to DATA_RECORDS, so a record of an unlisted size either
        // raises this total or leaves a listed size short.
        std::size_t data = 0;
        for (const auto& [size, count] : dataBySize)
            data += count;
        Expect("Data records", data, DATA_RECORDS);
        for (const auto& [size, count] : DATA_BY_SIZE)
            Expect(("Data records of " + std::to_string(size) + " bytes").c_str(), dataBySize[size],
                   count);
    }

    // The opening block in the boot region, then kRuns blocks under 0x1D00, each a contiguous run
    // of ascending records; the runs out of address order and never touching each other.
    void CheckLayout() {
        static const uint32_t kBoot[] = {0x0BF0, 0x0BF4, 0x0BF8, 0x0BFC};
        if (m_lines[1].Type() != 4 || m_lines[1].Value() != 0x1FC0)
            Fail("the second line is not an Extended Linear Address of 0x1FC0");
        for (std::size_t i = 0; i < 4; ++i)
            if (m_lines[2 + i].Type() != 0 || m_lines[2 + i].Count() != 4 ||
                m_lines[2 + i].Address() != kBoot[i])
                Fail("Data record " + std::to_string(i + 1) + " is not 4 bytes at " +
                     Hex(0x1FC00000 | kBoot[i]));
        std::vector<std::pair<uint32_t, uint32_t>> runs; // start, end, in text order
        std::vector<uint8_t> covered(0x10000, 0);
        uint32_t flashBytes = 0;
        // Starts after the two address records and four boot records, and stops before the closing
        // record.
        for (std::size_t i = 6; i + 1 < m_lines.size(); ++i) {
            const Line& line = m_lines[i];
            if (line.Type() == 4) {
                // Opens a run whose start is not known yet; its first Data record fills it in. A
                // run that gets no data keeps 0xFFFFFFFF, sorts last and fails the highest end
                // check.
                if (line.Value() == 0x1D00)
                    runs.emplace_back(0xFFFFFFFF, 0xFFFFFFFF);
                continue;
            }
            if (runs.empty() || (m_lines[i - 1].Type() == 4 && m_lines[i - 1].Value() != 0x1D00)) {
                Fail("line " + std::to_string(line.number) + ": Data record outside a 0x1D00 run");
                continue;
            }
            auto& [start, end] = runs.back();
            if (start == 0xFFFFFFFF)
                start = end = line.Address();
            if (line.Address() != end)
                Fail("line " + std::to_string(line.number) + ": run is not contiguous");
            end = line.Address() + static_cast<uint32_t>(line.Count());
            // The bound on a matters for a record near 0xFFFF, whose end can pass the 64 KB that
            // covered holds.
            for (uint32_t a = line.Address(); a < end && a < covered.size(); ++a)
                if (covered[a]++ != 0)
                    Fail("address " + Hex(0x1D000000 | a) + " is written twice");
            flashBytes += static_cast<uint32_t>(line.Count());
        }
        Expect("runs under 0x1D00", runs.size(), RUNS);
        Expect("data bytes under 0x1D00", flashBytes, FLASH_DATA_BYTES);
        // Sorting a copy keeps the text order for the comparison below, and puts neighbours side
        // by side for measuring gaps.
        std::vector<std::pair<uint32_t, uint32_t>> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == runs)
            Fail("the runs are in address order");
        if (sorted.empty())
            return;
        Expect("lowest address under 0x1D00", sorted.front().first, RANGE_START);
        Expect("highest end under 0x1D00", sorted.back().second, RANGE_END);
        uint32_t gaps = 0;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            // Equality means two runs touch, which counts as a failure just like an overlap. It
            // also keeps the unsigned subtraction below from wrapping.
            if (sorted[i].first <= sorted[i - 1].second)
                Fail("run at " + Hex(0x1D000000 | sorted[i].first) + " leaves no gap before it");
            else
                gaps += sorted[i].first - sorted[i - 1].second;
        }
        Expect("gaps between runs", gaps, GAP_TOTAL);
        // Setting the top bits turns the 16-bit offset into the full address: 0x5180 becomes
        // 0x9D005180.
        const uint32_t start = (0x80000000u | 0x1D000000u | sorted.front().first) & ~3u;
        const uint32_t end = (0x80000000u | 0x1D000000u | sorted.back().second);
        Expect("verification start", start, IMAGE_START);
        Expect("verification length", end + (end & 3) - start, IMAGE_LENGTH);
    }

    void CheckFrames() {
        // Rounds up: (2606 + 10) / 11 gives 237, and 236 full frames leave 10 records for the
        // last.
        const std::size_t frames = (m_lines.size() + RECORDS_PER_FRAME - 1) / RECORDS_PER_FRAME;
        Expect("program frames", frames, FRAMES);
        Expect("records in the last frame", m_lines.size() - (frames - 1) * RECORDS_PER_FRAME,
               std::size_t{10});
        std::size_t maxPayload = 0;
        std::size_t maxFrame = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            std::vector<uint8_t> body{0x03};
            for (std::size_t i = f * RECORDS_PER_FRAME;
                 i < std::min(m_lines.size(), (f + 1) * RECORDS_PER_FRAME); ++i)
                body.insert(body.end(), m_lines[i].bytes.begin(), m_lines[i].bytes.end());
            maxPayload = std::max(maxPayload, body.size());
            // The CRC covers the command byte and the records before any escaping, and is appended
            // low byte first.
            const uint16_t crc = FrameCrc16(body.data(), static_cast<uint32_t>(body.size()));
            body.push_back(static_cast<uint8_t>(crc & 0xFF));
            body.push_back(static_cast<uint8_t>(crc >> 8));
            // Two framing bytes, plus one more for each byte that needs an escape, CRC bytes
            // included. A full payload takes 232 + 2 + 2 = 236, so reaching 282 takes 46 escaped
            // bytes.
            std::size_t size = body.size() + 2;
            for (uint8_t b : body)
                size += (b == 0x01 || b == 0x04 || b == 0x10) ? 1 : 0;
            maxFrame = std::max(maxFrame, size);
        }
        Expect("largest program payload", maxPayload, MAX_PAYLOAD);
        Expect("largest framed program request", maxFrame, MAX_FRAME);
    }

    // A reference, so the caller's string must outlive the checker.
    const std::string& m_text;
    std::vector<Line> m_lines;
    std::vector<std::string> m_problems;
};

} // namespace

std::vector<std::string> CheckFirmwareFigures(const std::string& text) {
    return FigureCheck(text).Run();
}
