// The firmware text built into the tool, read back through the resource lookup: the figures the
// engine's buffers, the progress bar and the verification were sized against.
#include "firmware/FirmwareImage.h"
#include "firmware/HexFileCheck.h"
#include "platform/Resources.h"
#include "tests/support/FrameBytes.h"
#include "tests/support/ImageRange.h"
#include "tools/FirmwareGenerator.h"
#include "wire/FrameCrc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Parses the built-in firmware text once per suite into records of raw bytes, then holds those
// records against fixed totals and against other readers of the same text. SetUpTestSuite fills
// the static text and line list, which the fixture's tests read and leave unchanged. The first
// tests settle line form, checksums and addresses; the later ones run CFirmwareImage, BuildRange,
// CheckHexText and the generator and expect matching figures. The last test needs no fixture: it
// damages a generated text in five ways and expects each one to be noticed.
struct Line {
    std::string text; // without CR LF
    std::vector<uint8_t> bytes;
    uint8_t Type() const { return bytes[3]; }
    uint32_t Address() const { return bytes[1] << 8 | bytes[2]; }
    uint32_t Count() const { return bytes[0]; }
    // Needs two data bytes; with only one, bytes[5] would be the checksum. Data bytes 1f c0 give
    // 0x1FC0.
    uint32_t Value() const { return bytes[4] << 8 | bytes[5]; }
};

class EmbeddedFirmware : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ResourceView view = FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
        s_text.assign(reinterpret_cast<const char*>(view.data), view.size);
        s_lines.clear();
        for (std::size_t begin = 0; begin < s_text.size();) {
            const std::size_t end = s_text.find("\r\n", begin);
            if (end == std::string::npos)
                break;
            Line line{s_text.substr(begin, end - begin), {}};
            for (std::size_t i = 1; i + 1 < line.text.size(); i += 2)
                line.bytes.push_back(
                    static_cast<uint8_t>(std::stoi(line.text.substr(i, 2), nullptr, 16)));
            s_lines.push_back(std::move(line));
            begin = end + 2;
        }
    }

    static std::string s_text;
    static std::vector<Line> s_lines;
};

std::string EmbeddedFirmware::s_text;
std::vector<Line> EmbeddedFirmware::s_lines;

TEST_F(EmbeddedFirmware, TextAndLines) {
    // The size follows from the record counts. With colon and CR LF, a record of n data bytes
    // takes 13 + 2n characters: 7 x 21 + 19 x 29 + 5 x 37 + 2502 x 45 + 72 x 17 + 13 = 114710.
    ASSERT_EQ(s_text.size(), 114710u);
    EXPECT_EQ(std::count(s_text.begin(), s_text.end(), '\n'), 2606);
    EXPECT_EQ(std::count(s_text.begin(), s_text.end(), '\r'), 2606);
    EXPECT_EQ(s_text.find('\0'), std::string::npos);
    EXPECT_EQ(s_text.substr(s_text.size() - 2), "\r\n");
    ASSERT_EQ(s_lines.size(), 2606u); // every line feed follows a carriage return
    std::size_t longest = 0;
    for (const Line& line : s_lines) {
        longest = std::max(longest, line.text.size() + 2);
        // A colon and the five bytes a record has even without data: 1 + 2 x 5 = 11. Line's
        // accessors index up to bytes[3] unchecked and rely on this.
        ASSERT_GE(line.text.size(), 11u) << line.text;
        ASSERT_EQ(line.text[0], ':');
        ASSERT_EQ(line.text.size() % 2, 1u);
    }
    EXPECT_EQ(longest, 45u);
    EXPECT_EQ(s_lines.back().text, ":00000001FF");
    // Stops before the last line, whose upper case FF would fail the lower-case digit set.
    for (std::size_t i = 0; i + 1 < s_lines.size(); ++i)
        ASSERT_EQ(s_lines[i].text.find_first_not_of(":0123456789abcdef"), std::string::npos)
            << "line " << i + 1;
}

TEST_F(EmbeddedFirmware, RecordsByTypeAndSizeWithTheirChecksums) {
    std::map<uint32_t, int> dataBySize;
    int ela = 0;
    int eof = 0;
    for (const Line& line : s_lines) {
        ASSERT_EQ(line.Count() + 5, line.bytes.size()) << line.text;
        // The checksum byte makes the sum wrap to zero in eight bits: 02 + 00 + 00 + 04 + 1f + c0
        // + 1b = 0x100.
        uint8_t sum = 0;
        for (uint8_t b : line.bytes)
            sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(sum, 0) << line.text;
        if (line.Type() == 0)
            ++dataBySize[line.Count()];
        else if (line.Type() == 4 && line.Count() == 2)
            ++ela;
        else if (line.Type() == 1)
            ++eof;
        else
            ADD_FAILURE() << line.text;
    }
    // These are 2533 Data records with 40272 bytes. Without the 16 bytes at 0x0BF0 that leaves the
    // 40256 counted in DataRunsAndTheirGaps.
    EXPECT_EQ(dataBySize, (std::map<uint32_t, int>{{4, 7}, {8, 19}, {12, 5}, {16, 2502}}));
    EXPECT_EQ(ela, 72);
    EXPECT_EQ(eof, 1);
}

TEST_F(EmbeddedFirmware, AddressRecordsAndTheFirstDataRecords) {
    ASSERT_EQ(s_lines[0].text, ":020000040000fa");
    ASSERT_EQ(s_lines[1].text, ":020000041fc01b");
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s_lines[2 + i].Type(), 0);
        EXPECT_EQ(s_lines[2 + i].Count(), 4u);
        EXPECT_EQ(s_lines[2 + i].Address(), 0x0BF0 + 4 * i);
    }
    // Marks "the line before was no address record". A 16-bit value can never equal it, so a
    // nonzero address passes only directly after an address record of 0.
    uint32_t previous = 0xFFFFFFFF;
    int pairs = 0;
    for (std::size_t i = 0; i < s_lines.size(); ++i) {
        const Line& line = s_lines[i];
        if (line.Type() != 4) {
            previous = 0xFFFFFFFF;
            continue;
        }
        const uint32_t value = line.Value();
        EXPECT_TRUE(value == 0x0000 || value == 0x1D00 || value == 0x1FC0) << line.text;
        if (value != 0) {
            EXPECT_EQ(previous, 0u) << "line " << i + 1 << " does not follow an address of 0";
        }
        if (value == 0x1D00) {
            ++pairs;
            ASSERT_LT(i + 1, s_lines.size());
            EXPECT_EQ(s_lines[i + 1].Type(), 0) << "line " << i + 2;
        }
        previous = value;
    }
    // Each nonzero address has its own zero before it, so 35 pairs for 0x1D00 and the opening pair
    // for 0x1FC0 make up the 72 address records.
    EXPECT_EQ(pairs, 35);
}

// Runs of Data records under 0x1D00, out of address order, with gaps between them.
TEST_F(EmbeddedFirmware, DataRunsAndTheirGaps) {
    std::vector<std::pair<uint32_t, uint32_t>> runs; // start, end in text order
    std::vector<int> written(0x10000, 0);
    uint32_t base = 0;
    uint32_t bytes = 0;
    for (const Line& line : s_lines) {
        if (line.Type() == 4) {
            base = line.Value();
            // Only 0x1D00 opens a run; the zero address before it merely changes base. The start
            // value is a placeholder until the first Data record supplies the address.
            if (base == 0x1D00)
                runs.emplace_back(0xFFFFFFFF, 0);
        } else if (line.Type() == 0 && base == 0x1D00) {
            ASSERT_FALSE(runs.empty());
            // Bound by reference, so the assignments below extend the run stored in the vector.
            // The end is exclusive.
            auto& [start, end] = runs.back();
            if (start == 0xFFFFFFFF)
                start = end = line.Address();
            EXPECT_EQ(line.Address(), end) << "run not contiguous at " << line.text;
            end = line.Address() + line.Count();
            for (uint32_t a = line.Address(); a < end; ++a)
                ++written[a];
            bytes += line.Count();
        }
    }
    ASSERT_EQ(runs.size(), 35u);
    EXPECT_EQ(bytes, 40256u);
    // Equal to the byte total, so no address was written twice.
    EXPECT_EQ(std::count(written.begin(), written.end(), 1), 40256);
    EXPECT_EQ(std::count_if(written.begin(), written.end(), [](int n) { return n > 1; }), 0);
    auto sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    // Text order differs from address order, so a reader has to place records by address and
    // cannot simply append them.
    EXPECT_NE(sorted, runs);
    EXPECT_EQ(sorted.front().first, 0x5180u);
    EXPECT_EQ(sorted.back().second, 0xFFCCu);
    uint32_t gaps = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // Strictly greater: neighbouring runs neither touch nor overlap, which also keeps the
        // unsigned subtraction below from wrapping.
        EXPECT_GT(sorted[i].first, sorted[i - 1].second);
        gaps += sorted[i].first - sorted[i - 1].second;
    }
    // 40256 data bytes and 4364 gap bytes make 44620, which is 0xFFCC - 0x5180 and the length
    // VerificationRange expects.
    EXPECT_EQ(gaps, 4364u);
}

// The records as the engine reads them into program frames: eleven to a frame, limit 995.
TEST_F(EmbeddedFirmware, ProgramFrames) {
    CFirmwareImage image;
    ASSERT_TRUE(image.LoadFirmware());
    EXPECT_EQ(image.m_textSize, 114710u);
    EXPECT_EQ(image.m_lineCount, 2606u);
    ASSERT_TRUE(image.Rewind());
    using Record = std::vector<uint8_t>;
    std::vector<std::vector<Record>> frames;
    uint8_t record[500];
    for (uint16_t n = image.NextRecord(record, 995); n != 0; n = image.NextRecord(record, 995)) {
        // 2606 records fill 236 frames of eleven and leave ten for the last.
        if (frames.empty() || frames.back().size() == 11)
            frames.emplace_back();
        frames.back().emplace_back(record, record + n);
    }
    EXPECT_EQ(image.m_recordsRead, 2606u);
    ASSERT_EQ(frames.size(), 237u);
    EXPECT_EQ(frames.back().size(), 10u);
    EXPECT_EQ(frames.back().back(), (Record{0x00, 0x00, 0x00, 0x01, 0xFF}));
    std::size_t largestPayload = 0;
    std::size_t largestFrame = 0;
    for (const std::vector<Record>& frame : frames) {
        // One leading byte comes before the records, so eleven records of 21 bytes give 1 + 231 =
        // 232.
        std::vector<uint8_t> payload{0x03};
        for (const Record& r : frame)
            payload.insert(payload.end(), r.begin(), r.end());
        largestPayload = std::max(largestPayload, payload.size());
        // Tracked apart from the payload, because the framed length depends on the byte values as
        // well as their number.
        largestFrame = std::max(largestFrame, DeviceFrame(payload).size());
    }
    EXPECT_EQ(largestPayload, 232u);
    EXPECT_EQ(largestFrame, 282u);
}

TEST_F(EmbeddedFirmware, VerificationRange) {
    CFirmwareImage image;
    ASSERT_TRUE(image.LoadFirmware());
    ImageRange built;
    std::vector<uint8_t> bytes;
    image.BuildImage(built, bytes);
    EXPECT_EQ(built.start, 0x9D005180u);
    EXPECT_EQ(built.length, 44620u);

    // The same range laid out here from the parsed lines.
    std::vector<uint8_t> range(built.length, 0xFF);
    uint32_t base = 0;
    for (const Line& line : s_lines) {
        if (line.Type() == 4)
            base = line.Value() << 16;
        else if (line.Type() == 0 && base == 0x1D000000)
            std::copy(line.bytes.begin() + 4, line.bytes.end() - 1,
                      range.begin() + (line.Address() - 0x5180));
    }
    EXPECT_EQ(built.crc, FrameCrc16(range.data(), built.length));
    EXPECT_EQ(bytes, range);
}

TEST_F(EmbeddedFirmware, PassesTheHexFileCheck) {
    const HexCheckResult result =
        CheckHexText(reinterpret_cast<const uint8_t*>(s_text.data()), s_text.size());
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    ASSERT_TRUE(result.Ok()) << FormatHexProblem(result.problems.front());
    EXPECT_EQ(result.summary.lines, 2606u);
    EXPECT_EQ(result.summary.records, 2606u);
    EXPECT_EQ(result.summary.recordsByType[0], 2533u);
    EXPECT_EQ(result.summary.recordsByType[4], 72u);
    EXPECT_EQ(result.summary.frames, 237u);
    EXPECT_EQ(result.summary.largestPayload, 232u);
    EXPECT_EQ(result.summary.largestFrame, 282u);
    EXPECT_EQ(result.summary.start, 0x9D005180u);
    EXPECT_EQ(result.summary.length, 44620u);
    CFirmwareImage image;
    ASSERT_TRUE(image.LoadFirmware());
    EXPECT_EQ(result.summary.crc, BuildRange(image).crc);
}

TEST_F(EmbeddedFirmware, IsWhatTheGeneratorWrites) {
    std::vector<std::string> problems;
    const std::string generated = GenerateFirmwareText(problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Compared as a bool, which keeps a failure from printing both whole texts.
    EXPECT_TRUE(generated == s_text) << "res/firmware.hex is not what gen-firmware writes";
    EXPECT_TRUE(CheckFirmwareFigures(s_text).empty());
}

// The generator's own check must notice a text that misses its figures.
TEST(FirmwareFigures, CatchTextsThatMissThem) {
    std::vector<std::string> problems;
    const std::string good = GenerateFirmwareText(problems);
    ASSERT_FALSE(good.empty());
    struct Change {
        const char* name;
        std::string text;
    };
    std::string checksum = good;
    // Nine characters in, past colon, count, address and type, lies the first data digit.
    checksum[checksum.find(":10") + 9] ^= 0x01; // a data digit
    std::string upper = good;
    // The first "fa" is the checksum of the opening line. Its value stays the same, so only the
    // letter case can give this text away.
    upper[upper.find("fa")] = 'F';
    std::string swapped = good; // two 16-byte records of one run trade places
    // Whole lines of 45 characters trade places, so size, counts and checksums still hold and only
    // the order is wrong. The first line is saved before it is overwritten.
    const std::size_t a = swapped.find(":10", 200);
    const std::size_t b = swapped.find(":10", a + 1);
    const std::string first = swapped.substr(a, 45);
    swapped.replace(a, 45, swapped.substr(b, 45));
    swapped.replace(b, 45, first);
    const std::vector<Change> changes{
        {"checksum", checksum},
        {"upper case", upper},
        {"no final line end", good.substr(0, good.size() - 2)},
        {"record order", swapped},
        {"one line less", good.substr(good.find('\n') + 1)},
    };
    for (const Change& c : changes)
        EXPECT_FALSE(CheckFirmwareFigures(c.text).empty()) << c.name;
}

} // namespace
