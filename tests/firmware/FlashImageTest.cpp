// BuildImage: the flash image laid out from the Data records, the verification range and its CRC.
#include "firmware/FirmwareImage.h"
#include "tests/support/FirmwareTextTest.h"
#include "tests/support/HexText.h"
#include "tests/support/ImageRange.h"
#include "wire/FrameCrc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace hextext;
using Bytes = std::vector<uint8_t>;

struct ImageCase {
    const char* name;
    std::string text;
    // The lowest address among the records that count, rounded down to a multiple of four: data at
    // 0x9D000002 gives 0x9D000000.
    uint32_t start;
    // The end is raised by its own remainder modulo four, not rounded up to a multiple of four: an
    // end at offset 0x11 becomes 0x12, 0x12 becomes 0x14 and 0x13 becomes 0x16, while 0x10 stays.
    // It is held to the image: 0x9D4FFFFF would become 0x9D500002 and stops at 0x9D500000.
    uint32_t length;
    // Device address and bytes of everything laid out; every other byte of the image is 0xFF.
    std::vector<std::pair<uint32_t, Bytes>> laidOut;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImageCase; without it a failed case would be printed as raw bytes.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

// Two outcomes to keep apart when adding a case. A record that cannot be used is skipped and
// reading goes on: a byte count larger than the line holds, no type, or an address outside the
// image. A blank line or a line that is too long ends the image, so the records after it are lost;
// an end-of-file record does not.
std::vector<ImageCase> ImageCases() {
    // Four different values, none of them the 0xFF of an empty image, so a byte lost or moved
    // shows up.
    const Bytes four{0x11, 0x22, 0x33, 0x44};
    // The longest line taken has 121 data bytes, which is 253 characters with colon, header and
    // checksum; 122 data bytes make 255 and end the image. The address base carries over between
    // records: an upper address of 0, a segment base or another record type such as 0x05 replaces
    // or clears it, and data then stays out until the next upper address inside the image.
    return {
        {"SameByteThroughBothAddressForms",
         Ela(0x1D00) + Data(0x0000, {0x11, 0x22}) + Ela(0x9D00) + Data(0x0000, {0x33}) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, {0x33, 0x22}}}},
        {"LaterRecordWinsWhereTheyOverlap",
         Ela(0x1D00) + Data(0x0000, {1, 2, 3, 4}) + Data(0x0002, {9, 9}) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, {1, 2, 9, 9}}}},
        {"BootRegionLeftOut",
         Ela(0x0000) + Ela(0x1FC0) + Data(0x0BF0, four) + Ela(0x0000) + Ela(0x1D00) +
             Data(0x0100, four) + EOF_RECORD,
         0x9D000100,
         4,
         {{0x9D000100, four}}},
        {"ExcludedStartAndAboveLeftOut",
         Ela(0x9FC0) + Data(0x0000, four) + Ela(0x3D00) + Data(0x0000, four) + Ela(0xFFFF) +
             Data(0xFFF0, Ramp(16)) + Ela(0x1D00) + Data(0x0010, four) + EOF_RECORD,
         0x9D000010,
         4,
         {{0x9D000010, four}}},
        {"RecordsOutOfAddressOrder",
         Ela(0x1D00) + Data(0x2000, Ramp(16)) + Data(0x1000, Ramp(16, 0x40)) + EOF_RECORD,
         0x9D001000,
         0x1010,
         {{0x9D001000, Ramp(16, 0x40)}, {0x9D002000, Ramp(16)}}},
        {"StartAlignedDown",
         Ela(0x1D00) + Data(0x0002, {7, 8}) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000002, {7, 8}}}},
        {"EndOf4kStays",
         Ela(0x1D00) + Data(0x0000, Ramp(0x10)) + EOF_RECORD,
         0x9D000000,
         0x10,
         {{0x9D000000, Ramp(0x10)}}},
        {"EndOf4kPlus1Lengthened",
         Ela(0x1D00) + Data(0x0000, Ramp(0x11)) + EOF_RECORD,
         0x9D000000,
         0x12,
         {{0x9D000000, Ramp(0x11)}}},
        {"EndOf4kPlus2Lengthened",
         Ela(0x1D00) + Data(0x0000, Ramp(0x12)) + EOF_RECORD,
         0x9D000000,
         0x14,
         {{0x9D000000, Ramp(0x12)}}},
        {"EndOf4kPlus3Lengthened",
         Ela(0x1D00) + Data(0x0000, Ramp(0x13)) + EOF_RECORD,
         0x9D000000,
         0x16,
         {{0x9D000000, Ramp(0x13)}}},
        {"EndOfFileDoesNotEndReading",
         Ela(0x1D00) + Data(0x0000, four) + EOF_RECORD + Ela(0x1D00) + Data(0x0100, four),
         0x9D000000,
         0x104,
         {{0x9D000000, four}, {0x9D000100, four}}},
        {"ZeroByteCountWidensTheRange",
         Ela(0x1D00) + Data(0x0100, {}) + Data(0x0010, four) + EOF_RECORD,
         0x9D000010,
         0xF0,
         {{0x9D000010, four}}},
        {"NoDataRecord", Ela(0x1D00) + EOF_RECORD, FLASH_IMAGE_BASE, 0, {}},
        {"DataBeforeAnyAddressRecordLeftOut",
         Data(0x0000, four) + EOF_RECORD,
         FLASH_IMAGE_BASE,
         0,
         {}},
        {"DataAfterLinearAddressZeroLeftOut",
         Ela(0x1D00) + Data(0x0000, four) + Ela(0x0000) + Data(0x0010, four) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        // The segment base replaces the linear one; neither reaches the image on its own.
        {"DataUnderSegmentBaseLeftOut",
         Ela(0x1D00) + Esa(0xFFFF) + Data(0xFFEF, {1}) + Ela(0x1D00) + Data(0x0020, four) +
             EOF_RECORD,
         0x9D000020,
         4,
         {{0x9D000020, four}}},
        {"OtherRecordTypesClearTheBases",
         Ela(0x1D00) + Record(0x05, 0, {0x9D, 0, 0, 0}) + Data(0x0000, four) + Ela(0x1D00) +
             Record(0x07, 0, {}) + Data(0x0010, four) + Ela(0x1D00) + Data(0x0020, four) +
             EOF_RECORD,
         0x9D000020,
         4,
         {{0x9D000020, four}}},
        {"BetweenImageEndAndBootRegionLeftOut",
         Ela(0x1D50) + Data(0x0000, four) + Ela(0x1D00) + Data(0x0000, four) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        {"StraddlingTheImageEndLeftOut",
         Ela(0x1D4F) + Data(0xFFF8, Ramp(16)) + Data(0xFFE0, four) + EOF_RECORD,
         0x9D4FFFE0,
         4,
         {{0x9D4FFFE0, four}}},
        {"FillingTheImageEnd",
         Ela(0x1D4F) + Data(0xFFF0, Ramp(16)) + EOF_RECORD,
         0x9D4FFFF0,
         16,
         {{0x9D4FFFF0, Ramp(16)}}},
        // The lengthened end would pass the image: the range stops at its end.
        {"LengthenedEndHeldToTheImage",
         Ela(0x1D4F) + Data(0xFFFC, {1, 2, 3}) + EOF_RECORD,
         0x9D4FFFFC,
         4,
         {{0x9D4FFFFC, {1, 2, 3}}}},
        {"ByteCountBeyondTheLineLeftOut",
         Ela(0x1D00) +
             ":1000100011223344"
             "00\r\n" +
             Data(0x0000, four) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        {"MissingChecksumAloneStillLaidOut",
         Ela(0x1D00) + ":0400100011223344\r\n" + EOF_RECORD,
         0x9D000010,
         4,
         {{0x9D000010, four}}},
        {"BlankLineEndsTheImage",
         Ela(0x1D00) + Data(0x0000, four) + "\r\n" + Data(0x0100, four) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        {"LineTooLongForTheImageEndsIt",
         Ela(0x1D00) + Data(0x0000, four) + Data(0x0100, Ramp(122)) + Data(0x0200, four) +
             EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        {"LongestLineTheImageTakes",
         Ela(0x1D00) + Data(0x0000, Ramp(121)) + EOF_RECORD,
         0x9D000000,
         122,
         {{0x9D000000, Ramp(121)}}},
        {"RecordWithoutTypeSkipped",
         Ela(0x1D00) + ":0102\r\n" + Data(0x0000, four) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        {"AddressRecordWithoutValueSetsNothing",
         Ela(0x1D00) + ":0200000400\r\n" + Data(0x0000, four) + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
        {"UpperCaseDigits",
         ":020000041D00DD\r\n:040000001122334452\r\n" + EOF_RECORD,
         0x9D000000,
         4,
         {{0x9D000000, four}}},
    };
}

// The image a case expects: 0xFF everywhere but the bytes laid out.
std::vector<uint8_t> ExpectedImage(const ImageCase& c) {
    std::vector<uint8_t> image(FLASH_IMAGE_SIZE, 0xFF);
    for (const auto& [address, bytes] : c.laidOut)
        std::copy(bytes.begin(), bytes.end(), image.begin() + (address - FLASH_IMAGE_BASE));
    return image;
}

// A text whose build leaves 0x5A over every address the cases use and around them, and over a
// stretch in the middle of the image, far from any case's range.
std::string LeftoverText() {
    const Bytes fill(16, 0x5A);
    std::string text = Ela(0x1D00);
    // Covers 0x9D000000 to 0x9D0020FF, past the highest byte a case lays out in the low part of
    // the image, 0x9D00200F. A case reaching higher needs a higher limit here, or leftovers there
    // may go unnoticed.
    for (uint16_t address = 0; address < 0x2100; address += 16)
        text += Data(address, fill);
    text += Ela(0x1D20) + Data(0x0000, fill) + Ela(0x1D4F);
    // The counter is 32 bits wide because a uint16_t would wrap from 0xFFF0 to 0 and never reach
    // 0x10000. The loop fills the last 256 bytes of the image.
    for (uint32_t address = 0xFF00; address < 0x10000; address += 16)
        text += Data(static_cast<uint16_t>(address), fill);
    return text + EOF_RECORD;
}

class FlashImage : public FirmwareTextTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(FlashImage, LaysOutTheRangeAndItsCrc) {
    const ImageCase& c = GetParam();
    // A previous build of another text must leave nothing in this one.
    UseText(LeftoverText());
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    // Shows that the leftover text was laid out; otherwise the checks for remains would pass with
    // nothing to find.
    ASSERT_NE(BuildRange(image).length, 0u);
    UseText(c.text);
    ASSERT_TRUE(Load(image));
    ImageRange range;
    std::vector<uint8_t> bytes;
    image.BuildImage(range, bytes);

    EXPECT_EQ(range.start, c.start) << std::hex << range.start;
    EXPECT_EQ(range.length, c.length);
    const std::vector<uint8_t> expected = ExpectedImage(c);
    ASSERT_GE(range.start, FLASH_IMAGE_BASE);
    // Both limits are asserted before the iterators below are formed, because a wrong range would
    // put them outside expected. The sum is made in 64 bits so that a huge length cannot wrap and
    // pass.
    ASSERT_LE(uint64_t{range.start} + range.length, uint64_t{FLASH_IMAGE_BASE} + FLASH_IMAGE_SIZE);
    const auto first = expected.begin() + (range.start - FLASH_IMAGE_BASE);
    EXPECT_EQ(bytes, std::vector<uint8_t>(first, first + range.length));
    // Whatever the range leaves out was laid out nowhere else: 0xFF everywhere outside it.
    EXPECT_TRUE(std::all_of(expected.begin(), first, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(
        std::all_of(first + range.length, expected.end(), [](uint8_t b) { return b == 0xFF; }));
    // The CRC takes in the 0xFF filler as well as the data: for the bytes 7 and 8 at 0x9D000002 it
    // runs over FF FF 07 08.
    EXPECT_EQ(range.crc,
              FrameCrc16(expected.data() + (range.start - FLASH_IMAGE_BASE), range.length));
}

// The case names become parts of test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FlashImage, ::testing::ValuesIn(ImageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class FlashImageCalls : public FirmwareTextTest {};

TEST_F(FlashImageCalls, ReadsFromTheFirstLineToTheEndAndCountsOn) {
    UseText(Ela(0x1D00) + Data(0x0000, Ramp(16)) + EOF_RECORD);
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    uint8_t dest[16];
    // Decodes the first line, seven bytes of count, address, type, value and checksum, and leaves
    // the reading position behind it. The builds below must start from the top all the same.
    ASSERT_EQ(image.NextRecord(dest, 995), 7);
    ImageRange range[2];
    for (ImageRange& built : range) {
        built = BuildRange(image);
        EXPECT_EQ(image.m_readPos, m_text.size());
    }
    // One record from NextRecord and three from each build: going back to the start does not reset
    // the count, and nothing from Load is in it.
    EXPECT_EQ(image.m_recordsRead, 1u + 3u + 3u);
    EXPECT_EQ(range[0].start, range[1].start);
    EXPECT_EQ(range[0].length, range[1].length);
    EXPECT_EQ(range[0].crc, range[1].crc);
    EXPECT_EQ(range[0].start, 0x9D000000u);
    EXPECT_EQ(range[0].length, 16u);
    // Without this, a CRC left at 0 by both builds would satisfy the comparison above.
    EXPECT_NE(range[0].crc, 0);
}

// Every record that programming sends must lie in the range, or the range cannot vouch for the
// device: a record the image passes over clears the coverage that a verification needs. Records
// in the boot region are left out of the range on purpose and do not.
TEST_F(FlashImageCalls, ARecordTheImagePassesOverLeavesTheTextUncovered) {
    struct Case {
        const char* name;
        std::string inserted;
        bool covered;
    };
    // The upper address 0x1C00 lies below the image, which begins at 0x1D00, and 0x1D50 directly
    // after its end. The line :0160 decodes to two bytes, fewer than the four of count, address
    // and type; the short Data record claims 0x10 bytes and holds four.
    const Case cases[] = {
        {"nothing passed over", "", true},
        {"a Data record in the boot region", Ela(0x1FC0) + Data(0x0000, Ramp(16)), true},
        {"a Data record with fewer bytes than its count", ":10600000AABBCCDD\r\n", false},
        {"a line shorter than a record header", ":0160\r\n", false},
        {"a Data record below the image", Ela(0x1C00) + Data(0x0000, Ramp(16)), false},
        {"a Data record past the program flash", Ela(0x1D50) + Data(0x0000, Ramp(16)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second upper address restores the base that the inserted records may have moved, so
        // the last record lands at 0x9D000010 in each case.
        UseText(Ela(0x1D00) + Data(0x0000, Ramp(16)) + c.inserted + Ela(0x1D00) +
                Data(0x0010, Ramp(16)) + EOF_RECORD);
        CFirmwareImage image;
        ASSERT_TRUE(Load(image));
        // Load alone must have set the coverage and the range, as the test calls no build of its
        // own.
        EXPECT_EQ(image.m_imageCoversText, c.covered);
        EXPECT_EQ(image.m_range.start, 0x9D000000u);
        // The length is 16 + 16 whatever was inserted: the range looks the same with and without a
        // skipped record, so only the coverage flag can tell them apart.
        EXPECT_EQ(image.m_range.length, 32u);
    }
}

TEST_F(FlashImageCalls, NoTextGivesAnEmptyRangeAndAClearedImage) {
    UseText(Ela(0x1D00) + Data(0x0000, Ramp(16)) + EOF_RECORD);
    CFirmwareImage image;
    ASSERT_TRUE(Load(image));
    ASSERT_EQ(BuildRange(image).length, 16u);
    ASSERT_TRUE(image.ReleaseFirmware());
    const ImageRange range = BuildRange(image);
    // An empty range starts at the image base and not at 0, as it does for a text without data
    // records.
    EXPECT_EQ(range.start, FLASH_IMAGE_BASE);
    EXPECT_EQ(range.length, 0u);
    EXPECT_EQ(range.crc, 0);
}

} // namespace
