// The record reader of CFirmwareImage: loading the text, reading it line by line as bytes, and
// the state the engine and the progress bar rely on.
#include "firmware/FirmwareImage.h"
#include "tests/support/FirmwareTextTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how CFirmwareImage loads the firmware text and hands it out line by line as bytes. A
// table gives a text, a line limit and the expected outcome of successive NextRecord calls on one
// image, so each step depends on the position the last one left. The other tests follow the text
// pointer, position, line count and record count through loading, failed loading, release,
// rewinding and putting a record back. Each puts its text in the resource table before Load, and
// the fixture restores that table afterwards.
struct ReadStep {
    Bytes bytes; // what the call returns, in order; empty for 0
    // Offset into the text after the call, line end included.
    uint32_t readPos;
    // Running total after the call. It counts lines that begin with ':', even those that give no
    // bytes, but not blank or other lines.
    uint32_t recordsRead;
};

struct ReaderCase {
    const char* name;
    std::string text;
    // Passed to every NextRecord of the case. It bounds the characters of a line with its line
    // feed, not the bytes returned.
    uint32_t limit;
    std::vector<ReadStep> steps;
};

// Shows the case by name in GoogleTest's output instead of as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

// What a record becomes in binary: the colon is dropped and the checksum stays as the last byte.
const Bytes kEofBytes{0x00, 0x00, 0x00, 0x01, 0xFF};
const Bytes kElaBytes{0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFA};

// ':' followed by 2 * n digits: a line whose every pair converts.
std::string Digits(std::size_t n) {
    // The result has 2 * n + 1 characters: Digits(126) has 253, and with CR LF exactly 255.
    std::string s = ":";
    for (std::size_t i = 0; i < n; ++i)
        s += "a5";
    return s;
}

// A return of 0 has several meanings that only position and count tell apart. A blank line moves
// on without counting, ":" alone moves on and counts, a line over the limit jumps to the end, and
// a limit of 0 moves nothing. A missing last line feed still takes a place: the 11 characters of
// ":00000001FF" need a limit of 12. In the literals a "\xb0" is split from the digit after it,
// because a hexadecimal escape takes every digit that follows.
std::vector<ReaderCase> ReaderCases() {
    // Parentheses matter: with braces this would be a vector of the two values 126 and 0xA5.
    const Bytes a5x126(126, 0xA5);
    // With the limit of 5000, the line of 498 pairs has 1 + 996 + 2 = 999 characters and still
    // fits the line buffer. One pair more makes 1001, which ends the reading at the end of the
    // text, 1001 + 13 = 1014.
    const Bytes a5x498(498, 0xA5);
    return {
        {"EofWithCrLf", ":00000001FF\r\n", 995, {{kEofBytes, 13, 1}, {{}, 13, 1}}},
        {"EofWithLineFeedOnly", ":00000001FF\n", 995, {{kEofBytes, 12, 1}, {{}, 12, 1}}},
        {"LowerCaseDigits", ":020000040000fa\r\n", 255, {{kElaBytes, 17, 1}}},
        {"UpperCaseDigits", ":020000040000FA\r\n", 255, {{kElaBytes, 17, 1}}},
        {"WrongChecksumReturnedAsIs", ":00000001AA\r\n", 255, {{{0, 0, 0, 1, 0xAA}, 13, 1}}},
        {"ByteCountNotCompared", ":05000001FF\r\n", 255, {{{5, 0, 0, 1, 0xFF}, 13, 1}}},
        {"RecordsOneAfterAnother",
         ":020000040000fa\r\n:00000001FF\n",
         995,
         {{kElaBytes, 17, 1}, {kEofBytes, 29, 2}, {{}, 29, 2}}},
        {"BlankLineIsConsumedNotCounted",
         "\r\n:00000001FF\r\n",
         995,
         {{{}, 2, 0}, {kEofBytes, 15, 1}}},
        {"LineWithoutColonIsConsumedNotCounted",
         "abc\r\n:00000001FF\r\n",
         995,
         {{{}, 5, 0}, {kEofBytes, 18, 1}}},
        {"ColonAloneIsCounted", ":\r\n:00000001FF\r\n", 995, {{{}, 3, 1}, {kEofBytes, 16, 2}}},
        {"OddDigitCountDropsTheLastDigit", ":0000001\r\n", 995, {{{0, 0, 0}, 10, 1}}},
        {"OddDigitCountWithLineFeedOnly", ":0000001\n", 995, {{{0, 0, 0}, 9, 1}}},
        // A pair that is not two digits ends the record there.
        {"NonHexPairEndsTheRecord", ":0000zz01FF\r\n", 995, {{{0, 0}, 13, 1}}},
        // The characters on either side of each digit range, and bytes above 0x7F.
        {"CharactersBesideTheDigitsEndTheRecord",
         ":01/0\r\n:01:0\r\n:01@0\r\n:01G0\r\n:01`0\r\n:01g0\r\n:01\xb0"
         "0\r\n:01\xff"
         "0\r\n",
         995,
         {{{1}, 7, 1},
          {{1}, 14, 2},
          {{1}, 21, 3},
          {{1}, 28, 4},
          {{1}, 35, 5},
          {{1}, 42, 6},
          {{1}, 49, 7},
          {{1}, 56, 8}}},
        {"NonHexFirstPairGivesNothing",
         ":zz00\r\n:00000001FF\r\n",
         995,
         {{{}, 7, 1}, {kEofBytes, 20, 2}}},
        {"ZeroByteEndsTheRecord",
         std::string(":0000\0"
                     "01FF\r\n",
                     12),
         995,
         {{{0, 0}, 12, 1}}},
        // The last line may lack its line feed: the end of the text ends it.
        {"LastLineWithoutLineFeed", ":00000001FF", 995, {{kEofBytes, 11, 1}, {{}, 11, 1}}},
        {"LastLineWithoutLineFeedAfterCr", ":00000001FF\r", 995, {{kEofBytes, 12, 1}}},
        {"LastLineWithoutLineFeedJustFits", ":00000001FF", 12, {{kEofBytes, 11, 1}}},
        // A line that does not fit the limit ends the reading: the position jumps to the end.
        {"LastLineWithoutLineFeedTooLong", ":00000001FF", 11, {{{}, 11, 0}, {{}, 11, 0}}},
        {"LineExactlyAtLimit",
         ":00000001FF\n:00000001FF\n",
         12,
         {{kEofBytes, 12, 1}, {kEofBytes, 24, 2}}},
        {"LineOverLimitEndsTheText",
         ":00000001FF\r\n:00000001FF\r\n",
         12,
         {{{}, 26, 0}, {{}, 26, 0}}},
        {"LaterLineOverLimitEndsTheText",
         ":00000001FF\n:000000001FF\n:00000001FF\n",
         12,
         {{kEofBytes, 12, 1}, {{}, 37, 1}}},
        {"LimitZeroReadsNothing", ":00000001FF\r\n", 0, {{{}, 0, 0}, {{}, 0, 0}}},
        // At most (limit - 2) / 2 bytes: 126 for the image's limit of 255.
        {"LongestLineForLimit255", Digits(126) + "\r\n", 255, {{a5x126, 255, 1}}},
        {"LongestLineForLimit255LineFeedOnly", Digits(126) + "\n", 255, {{a5x126, 254, 1}}},
        {"OneCharacterTooLongForLimit255", Digits(127) + "\n", 255, {{{}, 256, 0}}},
        // A limit past the line buffer is held to its size.
        {"LimitAboveLineBufferIsHeldToIt", Digits(498) + "\r\n", 5000, {{a5x498, 999, 1}}},
        {"LineLongerThanLineBuffer", Digits(499) + "\r\n:00000001FF\r\n", 5000, {{{}, 1014, 0}}},
    };
}

// FirmwareTextTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RecordReader : public FirmwareTextTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(RecordReader, ReadsLineByLine) {
    const ReaderCase& c = GetParam();
    UseText(c.text);
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    ASSERT_TRUE(image.Rewind());
    // The same image serves all steps, so positions and counts add up from one to the next.
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        const ReadStep& step = c.steps[i];
        // A sentinel behind the record shows any byte written beyond what the call reports.
        Bytes dest(1200, 0xEE);
        const uint16_t n = image.NextRecord(dest.data(), c.limit);
        // Stops the case on a mismatch, since the steps after it build on this read.
        ASSERT_EQ(n, step.bytes.size());
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + n), step.bytes);
        // Every byte from n on must still hold the sentinel; the 1200 bytes leave room well past
        // the longest record expected, 498.
        EXPECT_EQ(std::count(dest.begin() + n, dest.end(), 0xEE), 1200 - n);
        EXPECT_EQ(image.m_readPos, step.readPos);
        EXPECT_EQ(image.m_recordsRead, step.recordsRead);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordReader, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class FirmwareLoad : public FirmwareTextTest {};

// Without a text, reading gives 0 and Rewind reports failure, so neither needs a successful Load
// before it.
TEST_F(FirmwareLoad, NewImageHoldsNothing) {
    CFirmwareImage image;
    uint8_t dest[8];
    EXPECT_EQ(image.NextRecord(dest, 995), 0);
    EXPECT_FALSE(image.Rewind());
    EXPECT_EQ(image.m_text, nullptr);
    EXPECT_EQ(image.m_textSize, 0u);
    EXPECT_EQ(image.m_readPos, 0u);
    EXPECT_EQ(image.m_lineCount, 0u);
    EXPECT_EQ(image.m_recordsRead, 0u);
}

TEST_F(FirmwareLoad, CopiesTheTextAndCountsItsLineFeeds) {
    // Four lines but three line feeds: the last "y" has none, so the line count below is 3.
    UseText(":00000001FF\r\nx\n\ny");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(image.m_textSize, m_text.size());
    // The image must own a copy, not point into the resource the test supplied.
    EXPECT_NE(image.m_text.get(), reinterpret_cast<const uint8_t*>(m_text.data()));
    // Compared by size, because nothing here promises a zero byte after the copied text.
    EXPECT_EQ(std::memcmp(image.m_text.get(), m_text.data(), m_text.size()), 0);
    EXPECT_EQ(image.m_lineCount, 3u);
    EXPECT_EQ(image.m_readPos, 0u);
}

TEST_F(FirmwareLoad, LineBufferHoldsTheLineWithItsLineFeedZeroed) {
    UseText(":00000001FF\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[8];
    ASSERT_EQ(image.NextRecord(dest, 995), 5);
    // The 12 characters with the carriage return stay, and the zero stands where the line feed
    // was. The literal's own terminator is the 13th byte compared.
    EXPECT_EQ(std::memcmp(image.m_recordLine, ":00000001FF\r", 13), 0); // the zero byte included
}

struct FailedLoadCase {
    const char* name;
    // True leaves a table whose only entry has another identifier; false leaves the right entry
    // with a size of 0.
    bool missing; // otherwise empty
};

void PrintTo(const FailedLoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the resource fixture with a parameter, so both ways of failing run through the same
// checks.
class FailedLoad : public FirmwareTextTest, public ::testing::WithParamInterface<FailedLoadCase> {};

// A failed load after a good one: the earlier text is gone, the counters stay as they were.
TEST_P(FailedLoad, DropsTheEarlierText) {
    UseText(":020000040000fa\r\n:00000001FF\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    // Reads one record first, so that position and record count are not 0 and a change by the
    // failed load would show.
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    if (GetParam().missing)
        UseNoResource();
    else
        UseText("");
    EXPECT_FALSE(Load(image));
    EXPECT_EQ(image.m_text, nullptr);
    EXPECT_EQ(image.m_textSize, 0u);
    // The position does go back, from 17 to 0; only the line and record counts keep their values
    // from the earlier text.
    EXPECT_EQ(image.m_readPos, 0u);
    EXPECT_EQ(image.m_lineCount, 2u);
    EXPECT_EQ(image.m_recordsRead, 1u);
    EXPECT_EQ(image.NextRecord(dest, 995), 0);
    EXPECT_FALSE(image.Rewind());
    // A Rewind that fails must not clear the count either.
    EXPECT_EQ(image.m_recordsRead, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedLoad,
                         ::testing::Values(FailedLoadCase{"MissingResource", true},
                                           FailedLoadCase{"EmptyResource", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Load replaces the text, position and line count but not the record count. A caller that wants to
// count from 0 has to call Rewind after it.
TEST_F(FirmwareLoad, ReloadStartsTheNewTextAndKeepsTheRecordCount) {
    UseText(":020000040000fa\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    UseText(":00000001FF\r\n\n\n");
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(image.m_readPos, 0u);
    // Counts the new text only; the one line feed of the first text is not added.
    EXPECT_EQ(image.m_lineCount, 3u);
    EXPECT_EQ(image.m_recordsRead, 1u);
    ASSERT_EQ(image.NextRecord(dest, 995), 5);
    EXPECT_EQ(Bytes(dest, dest + 5), kEofBytes);
}

TEST_F(FirmwareLoad, ReleaseFreesTheTextAndLeavesTheCounters) {
    UseText(":020000040000fa\r\n:00000001FF\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    EXPECT_TRUE(image.ReleaseFirmware());
    EXPECT_EQ(image.m_text, nullptr);
    EXPECT_EQ(image.m_textSize, 0u);
    // Unlike a failed load, a release leaves the position where reading stopped, at 17 after the
    // first line.
    EXPECT_EQ(image.m_readPos, 17u);
    EXPECT_EQ(image.m_lineCount, 2u);
    EXPECT_EQ(image.m_recordsRead, 1u);
    EXPECT_EQ(image.NextRecord(dest, 995), 0);
    // A read without a text must not move the position.
    EXPECT_EQ(image.m_readPos, 17u);
    EXPECT_FALSE(image.Rewind());
    EXPECT_EQ(image.m_recordsRead, 1u);
    // Releasing twice is allowed and reports success again.
    EXPECT_TRUE(image.ReleaseFirmware());
}

TEST_F(FirmwareLoad, RewindReadsTheFirstLineAgain) {
    UseText(":020000040000fa\r\n:00000001FF\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    ASSERT_EQ(image.NextRecord(dest, 995), 5);
    EXPECT_TRUE(image.Rewind());
    EXPECT_EQ(image.m_readPos, 0u);
    // Rewind clears the record count together with the position, so records read again are not
    // counted twice.
    EXPECT_EQ(image.m_recordsRead, 0u);
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    EXPECT_EQ(Bytes(dest, dest + 7), kElaBytes);
}

// The engine puts a record that does not fit its frame back into the image.
TEST_F(FirmwareLoad, PutBackRecordReadsTheSameRecordAgain) {
    UseText(":020000040000fa\r\n:00000001FF\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    ASSERT_EQ(image.NextRecord(dest, 995), 5);
    // The second read moved from 17 to 30 and raised the count to 2; this takes back both.
    image.PutBackRecord();
    EXPECT_EQ(image.m_readPos, 17u);
    EXPECT_EQ(image.m_recordsRead, 1u);
    // Only the last read is undone.
    image.PutBackRecord();
    EXPECT_EQ(image.m_readPos, 17u);
    EXPECT_EQ(image.m_recordsRead, 1u);
    // The record counts again when it is read again, so the total ends at 2, as if it had been
    // read once.
    ASSERT_EQ(image.NextRecord(dest, 995), 5);
    EXPECT_EQ(Bytes(dest, dest + 5), kEofBytes);
    EXPECT_EQ(image.m_recordsRead, 2u);
}

// A line that was no record goes back uncounted; after a Rewind there is nothing to put back.
TEST_F(FirmwareLoad, PutBackRecordUndoesOnlyWhatTheLastReadDid) {
    UseText("\r\n:00000001FF\r\n");
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    // The blank line gives no bytes but consumes its 2 characters, so there is a position to
    // restore and no count to lower.
    ASSERT_EQ(image.NextRecord(dest, 995), 0);
    ASSERT_EQ(image.m_readPos, 2u);
    image.PutBackRecord();
    EXPECT_EQ(image.m_readPos, 0u);
    // Lowering the count for each put back, without regard to what was read, would take it below 0
    // here.
    EXPECT_EQ(image.m_recordsRead, 0u);

    ASSERT_EQ(image.NextRecord(dest, 995), 0);
    ASSERT_EQ(image.NextRecord(dest, 995), 5);
    ASSERT_TRUE(image.Rewind());
    // The last read began at 2. If Rewind kept that start for putting back, the position would
    // jump there from 0 and skip the blank line.
    image.PutBackRecord();
    EXPECT_EQ(image.m_readPos, 0u);
    EXPECT_EQ(image.m_recordsRead, 0u);
}

} // namespace
