// A firmware file is taken or refused alike by the command line and the page: the same text and
// figures for what is taken, the same lines for what is not, save the advice on how to give a
// raw binary, which only the command line can follow.
#include <gtest/gtest.h>

#include "firmware/FirmwareFile.h"
#include "tests/support/ElfFile.h"
#include "tests/support/HexText.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

const FirmwareTaker TAKERS[] = {FirmwareTaker::command_line, FirmwareTaker::page};

TEST(FirmwareFile, HexAndElfFilesAreTakenAlikeByEveryTaker) {
    const std::vector<uint8_t> code = hextext::Ramp(40, 3);
    // The second segment has 4 bytes in the file and 64 in memory. Both formats carry their own
    // addresses, which is why the loop below gives none.
    const std::vector<uint8_t> elf =
        elffile::Make({{1, 0x1D000100, 0x9D000100, code}, {1, 0x1D001000, 0, {1, 2, 3, 4}, 64}});
    // The expected ELF text comes from the converter itself, so this test shows only that
    // PrepareFirmwareFile passes the conversion on unchanged; the layout of the records is checked
    // in the tests of ElfToHexText.
    const ConvertedText elfText = ElfToHexText(elf.data(), elf.size());
    ASSERT_TRUE(elfText.Ok()) << elfText.problem;
    const std::string hex =
        hextext::Ela(0x1D00) + hextext::Data(0x0100, hextext::Ramp(16)) + hextext::EOF_RECORD;
    const struct {
        std::vector<uint8_t> file;
        FirmwareFormat format;
        std::string text;
    } cases[] = {
        {Bytes(hex), FirmwareFormat::hex, hex},
        {elf, FirmwareFormat::elf, elfText.text},
    };
    for (const auto& c : cases) {
        for (const FirmwareTaker taker : TAKERS) {
            const PreparedFirmware prepared = PrepareFirmwareFile("f", c.file, std::nullopt, taker);
            ASSERT_TRUE(prepared.Ok()) << prepared.problems[0].text;
            EXPECT_EQ(prepared.format, c.format);
            EXPECT_EQ(std::string(prepared.text.begin(), prepared.text.end()), c.text);
            // The figures must describe the text handed back, so they are compared with a second
            // check of exactly that text.
            const HexCheckResult check = CheckHexText(prepared.text.data(), prepared.text.size());
            EXPECT_EQ(prepared.summary.dataBytes, check.summary.dataBytes);
            EXPECT_EQ(prepared.summary.crc, check.summary.crc);
            EXPECT_EQ(prepared.summary.frames, check.summary.frames);
        }
    }
}

TEST(FirmwareFile, AFileOfNoKindTakenIsOneLineThatSaysWhatEachTakerTakes) {
    const std::string cli = " (--firmware takes Intel HEX, a 32-bit little-endian ELF "
                            "executable, or a raw binary with --address ADDR); nothing was sent "
                            "to the device";
    const std::string page = " (the page takes Intel HEX files and 32-bit little-endian ELF "
                             "executables); nothing was sent to the device";
    const struct {
        std::vector<uint8_t> file;
        std::string line; // before the taker's words
        std::string looksLike;
        bool cliUsage; // a raw binary only wants an address on the command line
    } cases[] = {
        {{0x00, 0x9F, 0x10, 0xFE, 0x42},
         "\"x\" is not an Intel HEX file: it is binary data",
         "binary data",
         true},
        {{}, "\"x\" is not an Intel HEX file: it is an empty file", "an empty file", false},
        {Bytes("hello\n"), "\"x\" is not an Intel HEX file: it is text", "text", false},
        {elffile::Make({{1, 0x1D000000, 0, hextext::Ramp(8)}}, {2, 1, 2, 8}),
         "\"x\" is a 64-bit ELF file, not an ELF executable the tool takes", "a 64-bit ELF file",
         false},
    };
    for (const auto& c : cases) {
        for (const FirmwareTaker taker : TAKERS) {
            const PreparedFirmware prepared = PrepareFirmwareFile("x", c.file, std::nullopt, taker);
            // One entry only: a file refused for its kind gets no closing count, unlike the
            // misplaced records further down, whose list ends with a line such as "a.hex: 1
            // problem".
            ASSERT_EQ(prepared.problems.size(), 1u) << c.line;
            const FirmwareFileProblem& problem = prepared.problems[0];
            EXPECT_EQ(problem.text, c.line + (taker == FirmwareTaker::page ? page : cli));
            EXPECT_EQ(problem.looksLike, c.looksLike);
            EXPECT_FALSE(problem.line);
            // Only binary data on the command line is a usage problem, because the same file could
            // be taken with --address. An empty file gains nothing from an address, and the page
            // has no such option to correct.
            EXPECT_EQ(prepared.usageProblem, c.cliUsage && taker == FirmwareTaker::command_line)
                << c.line;
        }
    }
}

TEST(FirmwareFile, ProblemsNameTheLinesOfAUsersTextAndTheAddressesOfAConvertedOne) {
    // The same out-of-flash bytes, as a hex file and as an ELF segment.
    const std::string hex =
        hextext::Ela(0x1E00) + hextext::Data(0x0000, hextext::Ramp(16)) + hextext::EOF_RECORD;
    const std::vector<uint8_t> elf = elffile::Make({{1, 0x1E000000, 0, hextext::Ramp(16)}});
    const std::string problem = "Data record at 0x9E000000 (16 bytes) lies outside the program "
                                "flash 0x9D000000..0x9D4FFFFF and the boot region from 0x9FC00000";
    for (const FirmwareTaker taker : TAKERS) {
        const PreparedFirmware fromHex =
            PrepareFirmwareFile("a.hex", Bytes(hex), std::nullopt, taker);
        // The fault itself comes first and the closing count second; ASSERT stops here if either
        // is missing, before the entries are indexed.
        ASSERT_EQ(fromHex.problems.size(), 2u);
        EXPECT_EQ(fromHex.problems[0].text, "a.hex: line 2: " + problem);
        EXPECT_EQ(fromHex.problems[0].line, 2u);
        EXPECT_EQ(fromHex.problems[1].text, "a.hex: 1 problem; nothing was sent to the device");
        EXPECT_EQ(fromHex.problems[1].problems, 1u);

        const PreparedFirmware fromElf = PrepareFirmwareFile("a.elf", elf, std::nullopt, taker);
        ASSERT_EQ(fromElf.problems.size(), 2u);
        EXPECT_EQ(fromElf.problems[0].text, "a.elf: " + problem);
        // The line number stays empty for an ELF file, since lines exist only in the converted
        // text, which the user has not seen; the address is what they can look up.
        EXPECT_FALSE(fromElf.problems[0].line);
        EXPECT_FALSE(fromElf.usageProblem);
    }
}

TEST(FirmwareFile, AnAddressPlacesARawBinaryAndIsRefusedForAFileWithItsOwn) {
    // These are the first four bytes of the data refused above as binary; here the address makes
    // them acceptable.
    const std::vector<uint8_t> raw = {0x00, 0x9F, 0x10, 0xFE};
    const PreparedFirmware placed =
        PrepareFirmwareFile("r", raw, 0x9D000100, FirmwareTaker::command_line);
    ASSERT_TRUE(placed.Ok()) << placed.problems[0].text;
    EXPECT_EQ(placed.format, FirmwareFormat::bin);
    EXPECT_EQ(placed.summary.dataBytes, 4u);

    // The same bytes and the same address, but wrapped in an ELF file that places its segment at
    // 0x1D000000. Two sources for the address would conflict, so the option is refused rather than
    // ignored.
    const PreparedFirmware refused = PrepareFirmwareFile(
        "e", elffile::Make({{1, 0x1D000000, 0, raw}}), 0x9D000100, FirmwareTaker::command_line);
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].text, "--address is for a raw binary: \"e\" is an ELF "
                                        "executable, which carries its own addresses");
    EXPECT_TRUE(refused.usageProblem);
}

} // namespace
