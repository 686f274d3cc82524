// ELF executables and raw binaries become the Intel HEX records a toolchain writes, and every
// malformed ELF is refused with its one reason, its offsets and counts checked before use.
#include <gtest/gtest.h>

#include "firmware/FirmwareFormat.h"
#include "firmware/HexFileCheck.h"
#include "tests/support/ElfFile.h"
#include "tests/support/HexText.h"

namespace {

using elffile::Segment;

// The converter writes its hex digits in upper case, so the expected records are raised to match.
// The cast is needed because toupper is undefined for negative values, which a char above 0x7F may
// have.
std::string Upper(std::string line) {
    for (char& c : line)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return line;
}
std::string Ela(uint16_t value) {
    return Upper(hextext::Ela(value));
}
std::string Data(uint16_t address, const std::vector<uint8_t>& bytes) {
    return Upper(hextext::Data(address, bytes));
}
// The range is not checked: from + n must not pass the size of v, or the iterators run beyond its
// end.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, std::size_t from, std::size_t n) {
    return {v.begin() + from, v.begin() + from + n};
}

ConvertedText Elf(const std::vector<uint8_t>& file) {
    return ElfToHexText(file.data(), file.size());
}

TEST(FirmwareFormat, ElfSegmentsBecomeRecordsOnSixteenByteBoundariesWithTheirUpperAddress) {
    // An unaligned start, a run across a 64 KiB boundary, a .bss whose zeros are not programmed,
    // and a segment without file bytes, which gives no record at all.
    const std::vector<uint8_t> code = hextext::Ramp(40, 1);
    const std::vector<uint8_t> data = hextext::Ramp(8, 0x80);
    const std::vector<uint8_t> file = elffile::Make({
        {1, 0x1D00FFF4, 0x9D00FFF4, code},
        {1, 0x1D020000, 0, data, 0x100},
        {1, 0x1D030000, 0, {}, 0x40},
        {4, 0x1D040000, 0, hextext::Ramp(4)}, // PT_NOTE: not loaded
    });
    const ConvertedText converted = Elf(file);
    ASSERT_TRUE(converted.Ok()) << converted.problem;
    // The 40 bytes split as 12 + 16 + 12: 0xFFF4 + 12 reaches 0x10000, so the first record stops
    // there and a new upper address 0x1D01 follows. The data segment gives only its 8 file bytes,
    // not its 0x100 in memory, and no upper address appears for 0x1D03 or 0x1D04, whose segments
    // give no records.
    const std::string expected = Ela(0x1D00) + Data(0xFFF4, Slice(code, 0, 12)) + Ela(0x1D01) +
                                 Data(0x0000, Slice(code, 12, 16)) +
                                 Data(0x0010, Slice(code, 28, 12)) + Ela(0x1D02) +
                                 Data(0x0000, data) + hextext::EOF_RECORD;
    EXPECT_EQ(converted.text, expected);
    EXPECT_TRUE(
        CheckHexText(reinterpret_cast<const uint8_t*>(converted.text.data()), converted.text.size())
            .Ok());
}

TEST(FirmwareFormat, MalformedElfFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = elffile::Make({{1, 0x1D000000, 0, hextext::Ramp(32)}});
    // Overwrites one field in a fresh copy of the good file, so a case made with it has a single
    // fault. The offsets follow the 32-bit ELF layout: 28 is the offset of the program headers, 42
    // their size and 44 their number; the first one starts at 52, with its file offset at +4,
    // physical address at +12 and file size at +16.
    auto with = [&](std::size_t at, uint32_t value, int width) {
        std::vector<uint8_t> file = good;
        if (width == 2)
            elffile::Put16(file, at, value);
        else
            elffile::Put32(file, at, value);
        return file;
    };
    // The value 0xFFFFFFF0 catches sums done in 32 bits: 0xFFFFFFF0 + 32 wraps to 0x10, which
    // would seem to lie within bounds. In the overlap case 0x1D0000F8 + 9 ends at 0x1D000101, one
    // byte into segment 0; the lower address is named first, though it stands second in the file.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string problem;
    } cases[] = {
        {"cut-header", Slice(good, 0, 40), "the ELF header is cut short (40 bytes)"},
        {"no-phdrs", with(44, 0, 2), "the ELF file has no program headers"},
        {"small-phentsize", with(42, 16, 2),
         "the ELF program headers are 16 bytes each, fewer than the 32 of a 32-bit ELF file"},
        {"phoff-past-end", with(28, 0xFFFFFFF0, 4),
         "the ELF program headers run past the end of the file"},
        {"phnum-past-end", with(44, 0xFFFF, 2),
         "the ELF program headers run past the end of the file"},
        {"bytes-past-end", with(52 + 4, 0xFFFFFFF0, 4),
         "segment 0 at 0x1D000000 (32 bytes) has its bytes past the end of the file"},
        {"filesz-past-end", with(52 + 16, 0x7FFFFFFF, 4),
         "segment 0 at 0x1D000000 (2147483647 bytes) has its bytes past the end of the file"},
        {"address-wraps", with(52 + 12, 0xFFFFFFF0, 4),
         "segment 0 at 0xFFFFFFF0 (32 bytes) runs past the end of the 32-bit address space"},
        {"overlap",
         elffile::Make(
             {{1, 0x1D000100, 0, hextext::Ramp(16)}, {1, 0x1D0000F8, 0, hextext::Ramp(9)}}),
         "segment 1 at 0x1D0000F8 (9 bytes) and segment 0 at 0x1D000100 (16 bytes) overlap"},
        {"only-bss", elffile::Make({{1, 0x1D000000, 0, {}, 0x100}}),
         "the ELF file has no loadable segment with bytes in the file"},
        {"64-bit", elffile::Make({}, {2, 1, 2, 8}), "it is a 64-bit ELF file"},
        {"big-endian", elffile::Make({}, {1, 2, 2, 8}), "it is a big-endian ELF file"},
        {"object-file", elffile::Make({}, {1, 1, 1, 8}),
         "it is an ELF file that is not an executable (an object file or a shared library: link "
         "it into an executable)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedText converted = Elf(c.file);
        EXPECT_EQ(converted.problem, c.problem);
        // A refusal leaves no text at all, so records converted before the fault was found cannot
        // be taken for a whole file.
        EXPECT_EQ(converted.text, "");
    }
    // Segments that touch without overlapping are fine.
    EXPECT_TRUE(Elf(elffile::Make({{1, 0x1D000000, 0, hextext::Ramp(16)},
                                   {1, 0x1D000010, 0, hextext::Ramp(16)}}))
                    .Ok());
}

TEST(FirmwareFormat, ARawBinaryIsTheSameWithOrWithoutBitThirtyOne) {
    const std::vector<uint8_t> bytes = hextext::Ramp(20);
    const ConvertedText cached = BinaryToHexText(bytes.data(), bytes.size(), 0x9D005180);
    const ConvertedText physical = BinaryToHexText(bytes.data(), bytes.size(), 0x1D005180);
    ASSERT_TRUE(cached.Ok()) << cached.problem;
    // Both forms give the upper address 0x1D00, since bit 31 is dropped; 20 bytes make one record
    // of 16 at 0x5180 and one of 4 at 0x5190.
    EXPECT_EQ(cached.text, Ela(0x1D00) + Data(0x5180, Slice(bytes, 0, 16)) +
                               Data(0x5190, Slice(bytes, 16, 4)) + hextext::EOF_RECORD);
    EXPECT_EQ(physical.text, cached.text);

    EXPECT_EQ(BinaryToHexText(bytes.data(), 0, 0x9D000000).problem, "the file is empty");
    EXPECT_EQ(BinaryToHexText(bytes.data(), bytes.size(), 0xFFFFFFF0).problem,
              "20 bytes from 0xFFFFFFF0 run past the end of the address space");
}

TEST(FirmwareFormat, FilesAreRecognisedByTheirContent) {
    const auto kind = [](const std::string& bytes) {
        return RecogniseFirmwareFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    const struct {
        // Held as std::string so that a case can contain a null byte; such a case gives its
        // length, since a literal alone would be cut at the first 0x00.
        std::string bytes;
        FileKind::Kind kind;
        // Being recognised is not being accepted: a 64-bit ELF file has the kind elf and still a
        // description, because it will be refused. For hex text the description stays empty.
        std::string looksLike;
    } cases[] = {
        {hextext::Ela(0x1D00), FileKind::intel_hex, ""},
        {"\r\n\r\n:00000001FF", FileKind::intel_hex, ""}, // the check reports the blank lines
        {elffile::Text(elffile::Make({})), FileKind::elf, ""},
        {elffile::Text(elffile::Make({}, {2, 1, 2, 8})), FileKind::elf, "a 64-bit ELF file"},
        {"", FileKind::other, "an empty file"},
        {std::string("PK\x03\x04zip", 7), FileKind::other, "a ZIP archive"},
        {std::string("\x1f\x8b\x08", 3), FileKind::other, "a gzip file"},
        {"Some notes\nabout the build\n", FileKind::other, "text"},
        {":x not a record", FileKind::other, "text"},
        {std::string("\x3a\x00\x01\x02", 4), FileKind::other, "binary data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A colon alone does not make a hex file: ":x" counts as text, and 0x3A followed by 0x00
        // as binary data.
        const FileKind found = kind(c.bytes);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.looksLike, c.looksLike);
    }
}

TEST(FirmwareFormat, AddressesAreTakenAsInfoPrintsThem) {
    const struct {
        const char* text;
        // No value means the text was refused, which keeps it apart from the valid address 0. The
        // prefix is required, its x may have either case, and nine digits are refused rather than
        // cut to 32 bits.
        std::optional<uint32_t> value;
    } cases[] = {
        {"0x9D005180", 0x9D005180},   {"0X1d005180", 0x1D005180}, {"0x0", 0},
        {"9D005180", std::nullopt},   {"0x", std::nullopt},       {"0x1D0051800", std::nullopt},
        {"0x9D00518G", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFirmwareAddress(c.text), c.value);
    }
}

} // namespace
