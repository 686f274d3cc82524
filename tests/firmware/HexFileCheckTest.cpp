// The check of a user's Intel HEX text: every problem with its line, and the summary the command
// line prints.
#include "firmware/HexFileCheck.h"
#include "firmware/FirmwareImage.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/HexText.h"
#include "tests/support/ImageRange.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace hextext;

// Runs CheckHexText over small Intel HEX texts and compares the problems it lists and the summary
// it fills in with expected values. A table of named texts drives one parameterized test, which
// matches each problem's line and a part of its message in order. Separate tests cover the cap on
// the list, arbitrary bytes, and the summary's counts and frame sizes. The hextext helpers compute
// correct checksums, so a case that needs a wrong one spells its line out. One test also loads its
// text as the firmware resource and holds the summary against the range built from the image.
HexCheckResult Check(const std::string& text) {
    // The size goes along with the pointer, so a zero byte inside the text does not end it.
    return CheckHexText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A case with no expected problems also states that the text must pass as Ok.
struct CheckCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::string text;
    // Line and a part of the message of every problem expected, in order.
    std::vector<std::pair<uint32_t, std::string>> problems;
};

// GoogleTest finds this overload by argument type and prints the name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kHead = Ela(0x1D00) + Data(0x0000, Ramp(16));

// Expected addresses have the top bit set: Ela(0x1D50) with offset 0 is reported as 0x9D500000.
// Under Esa the base is the value times 16, so 0xFFFF0 + 0xFFFF = 0x10FFEF, reported as
// 0x8010FFEF. A start linear address record or an End Of File record puts the base back to 0, as
// the problems at 0x80000010 and 0x80000100 show. After an unknown record type, data is not judged
// until the next address record. A wrong checksum is reported, but the record still takes effect.
std::vector<CheckCase> CheckCases() {
    // Columns count from 1 and include the colon: ':' is column 1, the four zeros are 2 to 5, and
    // the carriage return is column 6.
    std::string crInside = kHead + ":0000\r0001FF\r\n";
    // The length limit of 255 includes the line end. 121 data bytes make 1 + 2 * (121 + 5) + 2 =
    // 255 characters and pass; 122 make 257, or 256 with a line feed alone. A last line without a
    // line end is still charged one character for it, so its 255 count as 256. Neighbouring
    // records outside the flash join into one problem at the first one's line, and another problem
    // between them starts a new run. In the zero byte case the literal is split so that "\0" does
    // not take the digits after it as octal.
    return {
        {"Valid", kHead + EOF_RECORD, {}},
        {"ValidWithLineFeedsOnly", ":020000041d00dd\n:040000001122334452\n:00000001FF\n", {}},
        {"ValidLastLineWithoutLineEnd", kHead + ":00000001FF", {}},
        {"UpperCaseDigits", ":020000041D00DD\r\n:040000001122334452\r\n:00000001FF\r\n", {}},
        {"BootRegionAccepted", Ela(0x1FC0) + Data(0x0BF0, Ramp(4)) + kHead + EOF_RECORD, {}},
        {"TopOfAddressSpaceAccepted", Ela(0xFFFF) + Data(0xFFF0, Ramp(16)) + EOF_RECORD, {}},
        {"StartAndAddressRecordsAccepted",
         Esa(0x1000) + Record(0x03, 0, {0, 0, 1, 0}) + kHead + Record(0x05, 0, {0x9D, 0, 0x10, 0}) +
             EOF_RECORD,
         {}},
        {"EmptyText", "", {{1, "the text is empty"}}},
        {"NoColon",
         kHead + "00000001FF\r\n",
         {{3, "does not begin with ':'"}, {3, "without an End"}}},
        {"NotAHexDigit",
         kHead + ":000g0001FF\r\n" + EOF_RECORD,
         {{3, "'g' at column 5 is not a hexadecimal digit"}}},
        {"CarriageReturnInsideTheLine",
         crInside + EOF_RECORD,
         {{3, "a carriage return at column 6 is not a hexadecimal digit"}}},
        {"ZeroByteInTheLine",
         kHead +
             std::string(":0000\0"
                         "0001FF\r\n",
                         14) +
             EOF_RECORD,
         {{3, "byte 0x00 at column 6"}}},
        {"OddDigitCount",
         kHead + ":00000001F\r\n" + EOF_RECORD,
         {{3, "odd number of hexadecimal digits (9)"}}},
        {"TooShort",
         kHead + ":00000001\r\n" + EOF_RECORD,
         {{3, "too short for a record: 4 bytes"}}},
        {"ColonAlone", kHead + ":\r\n" + EOF_RECORD, {{3, "too short for a record: 0 bytes"}}},
        {"ByteCountDisagrees",
         kHead + ":100010001122334436\r\n" + EOF_RECORD,
         {{3, "byte count is 16, but the line holds 4 data bytes"}}},
        {"Checksum",
         kHead + ":0100000001fd\r\n" + EOF_RECORD,
         {{3, "checksum is 0xfd, expected 0xfe"}}},
        {"UnknownRecordType",
         kHead + Record(0x06, 0, {}) + EOF_RECORD,
         {{3, "record type 0x06 is not one of 00 to 05"}}},
        {"EndOfFileWithData",
         kHead + Record(0x01, 0, {0}),
         {{3, "End Of File record with byte count 1, expected 0"}}},
        {"LinearAddressWithOneByte",
         Record(0x04, 0, {0x1D}) + kHead + EOF_RECORD,
         {{1, "Extended Linear Address record with byte count 1, expected 2"}}},
        {"DataBeforeAnyAddressRecord",
         Data(0x0000, Ramp(4)) + EOF_RECORD,
         {{1, "Data record at 0x80000000 (4 bytes) lies outside the program flash "
              "0x9D000000..0x9D4FFFFF and the boot region from 0x9FC00000 (no Extended Linear"}}},
        {"DataUnderSegmentBase",
         Esa(0xFFFF) + Data(0xFFFF, {1}) + EOF_RECORD,
         {{2, "0x8010FFEF (1 bytes) lies outside the program flash"}}},
        {"DataPastTheFlash",
         Ela(0x1D50) + Data(0x0000, Ramp(4)) + EOF_RECORD,
         {{2, "Data record at 0x9D500000 (4 bytes) lies outside"}}},
        {"DataStraddlingTheFlashEnd",
         Ela(0x1D4F) + Data(0xFFF8, Ramp(16)) + EOF_RECORD,
         {{2, "Data record at 0x9D4FFFF8 (16 bytes) lies outside"}}},
        {"DataAfterStartLinearAddress",
         kHead + Record(0x05, 0, {0x9D, 0, 0, 0}) + Data(0x0010, Ramp(4)) + EOF_RECORD,
         {{4, "Data record at 0x80000010"}}},
        {"DataWrappingTheAddressSpace",
         Ela(0xFFFF) + Data(0xFFF8, Ramp(16)) + EOF_RECORD,
         {{2, "runs past the end of the 32-bit address space"}}},
        // One cause, one problem: what an unknown record does to the records after it, and a
        // run of records linked outside the flash.
        {"RecordsAfterAnUnknownTypeAreNotBlamedApart",
         kHead + Record(0x06, 0, {}) + Data(0x0000, Ramp(16)) + Data(0x0010, Ramp(16)) +
             Ela(0x0000) + Data(0x0020, Ramp(4)) + EOF_RECORD,
         {{3, "record type 0x06"}, {7, "Data record at 0x80000020 (4 bytes) lies outside"}}},
        {"ARunOutsideTheFlashIsOneProblem",
         Ela(0x1D50) + Data(0x0000, Ramp(16)) + Data(0x0010, Ramp(16)) + Data(0x0020, Ramp(8)) +
             EOF_RECORD,
         {{2, "3 Data records from 0x9D500000 to 0x9D500027 (40 bytes) lie outside the program "
              "flash 0x9D000000..0x9D4FFFFF and the boot region from 0x9FC00000"}}},
        {"RunsApartAreProblemsApart",
         Ela(0x0000) + Data(0x0000, Ramp(4)) + Data(0x0004, Ramp(4)) + kHead + Ela(0x1D50) +
             Data(0x0000, Ramp(4)) + Record(0x00, 0x0004, Ramp(4), "\r\n") + ":0100080001f5\r\n" +
             Data(0x000C, Ramp(4)) + EOF_RECORD,
         {{2, "2 Data records from 0x80000000 to 0x80000007 (8 bytes) lie outside the program "
              "flash 0x9D000000..0x9D4FFFFF and the boot region from 0x9FC00000 (no Extended"},
          {7, "2 Data records from 0x9D500000 to 0x9D500007"},
          {9, "checksum is 0xf5, expected 0xf6"},
          {9, "2 Data records from 0x9D500008 to 0x9D50000F (5 bytes)"}}},
        {"NoEndOfFile", kHead, {{2, "the text ends without an End Of File record"}}},
        {"TextAfterEndOfFile",
         kHead + EOF_RECORD + Data(0x0100, Ramp(4)),
         {{4, "text after the End Of File record on line 3"}, {4, "Data record at 0x80000100"}}},
        {"TwoEndOfFileRecords",
         kHead + EOF_RECORD + EOF_RECORD,
         {{4, "text after the End Of File record on line 3"}}},
        {"BlankLineAfterEndOfFile",
         kHead + EOF_RECORD + "\r\n",
         {{4, "text after the End Of File record"}, {4, "blank line"}}},
        {"BlankLine", kHead + "\r\n" + EOF_RECORD, {{3, "blank line: reading stops at it"}}},
        {"LongestLineTaken", kHead + Data(0x0100, Ramp(121)) + EOF_RECORD, {}},
        {"LineTooLong",
         kHead + Data(0x0100, Ramp(122)) + EOF_RECORD,
         {{3, "257 characters with its line end, more than the 255 the reader takes"}}},
        {"LineTooLongWithLineFeedOnly",
         kHead + Record(0x00, 0x0100, Ramp(122), "\n") + EOF_RECORD,
         {{3, "256 characters with its line end"}}},
        {"LastLineTooLongWithoutLineEnd",
         kHead + Record(0x00, 0x0100, Ramp(122), ""),
         {{3, "256 characters with its line end"}, {3, "without an End Of File record"}}},
        {"EveryProblemWithItsLine",
         ":020000041d00dc\r\n" + Data(0x0000, Ramp(4)) + "\r\n" + "x\r\n" + Record(0x09, 0, {}),
         {{1, "checksum is 0xdc, expected 0xdd"},
          {3, "blank line"},
          {4, "does not begin with ':'"},
          {5, "record type 0x09"},
          {5, "without an End Of File record"}}},
    };
}

class HexFileCheck : public ::testing::TestWithParam<CheckCase> {};

// The formatted list is traced before the first assertion, so that a mismatch in the number of
// problems shows which ones were found.
TEST_P(HexFileCheck, ReportsEveryProblemWithItsLine) {
    const CheckCase& c = GetParam();
    const HexCheckResult result = Check(c.text);
    std::string all;
    for (const HexProblem& p : result.problems)
        all += FormatHexProblem(p) + "\n";
    SCOPED_TRACE(all);
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(result.problems.size(), c.problems.size());
    // The count and the list agree here because no case reaches the cap on listed problems.
    EXPECT_EQ(result.problemCount, c.problems.size());
    EXPECT_EQ(result.Ok(), c.problems.empty());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
        EXPECT_EQ(result.problems[i].line, c.problems[i].first);
        // Looks for a part only, so a case can leave out the wording it does not test.
        EXPECT_NE(result.problems[i].message.find(c.problems[i].second), std::string::npos)
            << result.problems[i].message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HexFileCheck, ::testing::ValuesIn(CheckCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexFileCheckReport, FormatsLineAndMessage) {
    EXPECT_EQ(FormatHexProblem(HexProblem{12, "checksum is 0x3c, expected 0x3d"}),
              "line 12: checksum is 0x3c, expected 0x3d");
}

TEST(HexFileCheckReport, ListsAThousandProblemsAndCountsThemAll) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "x\n";
    const HexCheckResult result = Check(text);
    EXPECT_EQ(result.problems.size(), HEX_MAX_LISTED_PROBLEMS);
    EXPECT_EQ(result.problemCount, 3001u); // every line, and the missing End Of File record
    EXPECT_EQ(result.problems.back().line, 1000u);
    EXPECT_EQ(result.summary.lines, 3000u);
}

TEST(HexFileCheckReport, BinaryInputGivesProblemsNotACrash) {
    std::string text;
    // 131 is odd, so each 256 steps produce every byte value once. The 4096 bytes thus hold 16
    // line feeds, along with carriage returns, zero bytes and values above 0x7F.
    for (int i = 0; i < 4096; ++i)
        text += static_cast<char>((i * 131 + 7) & 0xFF);
    const HexCheckResult result = Check(text);
    EXPECT_FALSE(result.Ok());
    EXPECT_GT(result.problemCount, 1u);
}

// Takes the fixture for UseText and for the TearDown that restores the resource table.
class HexFileSummary : public FirmwareTextTest {};

// The summary's range and CRC are computed apart from BuildImage; on a valid text they agree.
TEST_F(HexFileSummary, AgreesWithBuildImage) {
    // Mixes what could make two computations differ: data in the boot region, records out of
    // address order, four bytes at 0x2008 that overwrite part of the record at 0x2000, an odd
    // address, a segment base that is replaced before use, and an empty Data record.
    const std::string text = Ela(0x0000) + Ela(0x1FC0) + Data(0x0BF0, Ramp(4)) + Ela(0x1D00) +
                             Data(0x2000, Ramp(16)) + Data(0x1003, Ramp(16, 0x10)) +
                             Data(0x2008, Ramp(4, 0x80)) + Data(0x3005, {0x10, 0x01}) +
                             Esa(0x1000) + Ela(0x1D00) + Data(0x0000, {}) + EOF_RECORD;
    const HexCheckResult result = Check(text);
    // The message is evaluated only when the assertion fails, so front() is not called on the
    // empty list of a valid text.
    ASSERT_TRUE(result.Ok()) << FormatHexProblem(result.problems.front());
    const HexSummary& s = result.summary;
    EXPECT_EQ(s.lines, 12u);
    EXPECT_EQ(s.records, 12u);
    EXPECT_EQ(s.recordsByType[0], 6u);
    EXPECT_EQ(s.recordsByType[1], 1u);
    EXPECT_EQ(s.recordsByType[2], 1u);
    EXPECT_EQ(s.recordsByType[4], 4u);
    EXPECT_EQ(s.dataBytes, 4u + 16 + 16 + 4 + 2);
    // Leaves out the 4 boot region bytes. The 4 overlapping bytes count twice, since this adds up
    // record lengths and not distinct addresses.
    EXPECT_EQ(s.imageDataBytes, 16u + 16 + 4 + 2);
    // The first 11 of the 12 records fill one frame, and the End Of File record goes into a
    // second.
    EXPECT_EQ(s.frames, 2u);
    // The first frame: five address records of 7 bytes and Data records of 4, 16, 16, 4, 2 and
    // 0 data bytes, each with 5 bytes around its data.
    EXPECT_EQ(s.largestPayload, 1u + 7 * 5 + (9 + 21 + 21 + 9 + 7 + 5));

    UseText(text);
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    const ImageRange range = BuildRange(image);
    EXPECT_EQ(s.start, range.start);
    EXPECT_EQ(s.length, range.length);
    EXPECT_EQ(s.crc, range.crc);
    // The lowest data byte lies at 0x9D001003 and the last at 0x9D003006, so neither the start nor
    // the length is simply the span of the data.
    EXPECT_EQ(range.start, 0x9D000000u);
    EXPECT_EQ(range.length, 0x300Au);
}

TEST(HexFileSummaryFrames, CountsElevenRecordsAFrameAndTheEscapes) {
    // Ten End Of File records would be refused; the frame figures are about the bytes alone.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += EOF_RECORD;
    // The summary is filled in even though the text has a problem, the records after the first End
    // Of File.
    const HexSummary s = Check(text).summary;
    EXPECT_EQ(s.frames, 2u);
    EXPECT_EQ(s.largestPayload, 1u + 11 * 5);
    // Every record carries one 0x01; the CRC of the payload adds what its bytes need.
    EXPECT_GE(s.largestFrame, 2u + 56 + 2 + 11);
    // The lower bound is 56 payload bytes, 4 more around them and 11 escapes, 71 in all. The upper
    // bound, 73, allows for both CRC bytes needing an escape.
    EXPECT_LE(s.largestFrame, 2u + 56 + 2 + 11 + 2);
}

} // namespace
