// --hex FILE and info: a file is read and checked whole before the link is opened; every
// problem comes with its line number and nothing reaches the device; a good file is what gets
// programmed and verified.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareSignature.h"
#include "tests/cli/CliHarness.h"
#include "tests/support/HexText.h"
#include "tests/support/ImageRange.h"

namespace ostrel::clitest {
namespace {

// A record line in upper-case digits, as a file from elsewhere may spell it, without its line
// end: Text adds that.
std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    return hextext::Record(type, address, data, "", hextext::Digits::upper);
}

// An Extended Linear Address record carries the upper 16 bits for the data records after it, so
// offsets following this one start at 0x1D000000; the next constant puts them at 0x00000000,
// outside the flash.
const std::string ELA_1D00 = HexLine(0x04, 0x0000, {0x1D, 0x00});
const std::string ELA_0000 = HexLine(0x04, 0x0000, {0x00, 0x00});
const std::string EOF_LINE = ":00000001FF";

// The fill byte repeats for the whole record, so a test can tell from any byte in flash which
// record wrote it. The tests pass a count other than 16 only for an overlong line.
std::string Data(uint16_t address, uint8_t fill, size_t count = 16) {
    return HexLine(0x00, address, std::vector<uint8_t>(count, fill));
}

// The last line gets its CR LF too, and an empty string becomes a blank line, which the
// "blank-line" case relies on.
std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// Twelve records of 16 bytes from 0x1D000000: with the address and end records, two frames.
std::string SmallFirmware() {
    std::vector<std::string> lines{ELA_1D00};
    // Record i lies at offset i * 16 and is filled with i + 1, never 0: the last is at 0x00B0,
    // filled with 12. The flash check in the programming test depends on this pattern.
    for (uint16_t i = 0; i < 12; ++i)
        lines.push_back(Data(static_cast<uint16_t>(i * 16), static_cast<uint8_t>(i + 1)));
    lines.push_back(EOF_LINE);
    return Text(lines);
}

struct BadFile {
    const char* name;
    std::string text;
    std::vector<uint32_t> lines; // the lines that must be reported
};

// "several" must stay last: the JSON test takes it with back() and expects its two line numbers.
std::vector<BadFile> BadFiles() {
    // Only the last checksum digit changes, and to another valid digit, so the line is well formed
    // and nothing but its sum is wrong.
    std::string badChecksum = Data(0x0010, 0xAA);
    badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
    // Index 12 falls in the data: the colon, count, address and type take indexes 0 to 8.
    std::string badDigit = Data(0x0020, 0xAA);
    badDigit[12] = 'G';
    std::string countTooHigh = Data(0x0000, 0x11);
    // Index 2 is the low digit of the byte count.
    countTooHigh[2] = '2'; // byte count 0x20 on a line of 16 data bytes
    return {
        {"checksum", Text({ELA_1D00, Data(0, 1), badChecksum, EOF_LINE}), {3}},
        {"digit", Text({ELA_1D00, Data(0, 1), Data(0x10, 2), badDigit, EOF_LINE}), {4}},
        {"odd-digits", Text({ELA_1D00, Data(0, 1) + "0", EOF_LINE}), {2}},
        {"byte-count", Text({ELA_1D00, countTooHigh, EOF_LINE}), {2}},
        {"no-colon", Text({ELA_1D00, "1000000001", EOF_LINE}), {2}},
        {"record-type", Text({ELA_1D00, HexLine(0x07, 0, {}), EOF_LINE}), {2}},
        {"outside-flash", Text({ELA_0000, Data(0x1000, 3), EOF_LINE}), {2}},
        {"past-flash-end", Text({HexLine(0x04, 0, {0x1D, 0x4F}), Data(0xFFF8, 3), EOF_LINE}), {2}},
        {"no-end-record", Text({ELA_1D00, Data(0, 1), Data(0x10, 2)}), {3}},
        {"after-end-record", Text({ELA_1D00, Data(0, 1), EOF_LINE, Data(0x10, 2)}), {4}},
        {"blank-line", Text({ELA_1D00, Data(0, 1), "", Data(0x10, 2), EOF_LINE}), {3}},
        {"long-line", Text({ELA_1D00, Data(0, 1, 128), EOF_LINE}), {2}},
        {"several", Text({ELA_1D00, badChecksum, Data(0x20, 1), badDigit, EOF_LINE}), {2, 4}},
    };
}

TEST(HexFile, EveryProblemIsReportedWithItsLineAndNothingIsSent) {
    TempDir dir;
    // One simulated device serves every file, so the empty log checked after the loop covers all
    // the runs.
    UdpSim sim;
    for (const BadFile& file : BadFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.Write(std::string(file.name) + ".hex", file.text);
        const FlashRun run = RunFlash({"--udp", sim.Target(), "--hex", path, "write"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, ""); // not even the invitation to reset the device
        const std::vector<std::string> errors = run.ErrLines();
        ASSERT_FALSE(errors.empty());
        for (uint32_t line : file.lines) {
            const std::string prefix = path + ": line " + std::to_string(line) + ": ";
            bool found = false;
            // rfind with position 0 tests for a prefix. A problem on a line that isn't listed
            // doesn't fail the test here; the JSON test below compares the exact list.
            for (const std::string& error : errors)
                found = found || error.rfind(prefix, 0) == 0;
            EXPECT_TRUE(found) << "no problem on line " << line << " in:\n" << run.err;
        }
        // The closing line comes after the problems and names the file but no line.
        EXPECT_NE(errors.back().find("nothing was sent to the device"), std::string::npos)
            << errors.back();
        EXPECT_EQ(errors.back().rfind(path + ": ", 0), 0u) << errors.back();
    }
    EXPECT_TRUE(sim.device.Log().empty());
}

TEST(HexFile, JsonReportsEachProblemWithItsLineNumber) {
    TempDir dir;
    const std::string path = dir.Write("bad.hex", BadFiles().back().text);
    const FlashRun run = RunFlash({"--json", "--hex", path, "info"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "");
    std::vector<uint32_t> lines;
    nlohmann::json last;
    for (const std::string& text : run.OutLines()) {
        last = nlohmann::json::parse(text);
        // Error events without a line number are passed over; the loop leaves the final event in
        // last for the checks below.
        if (last["event"] == "error" && last.contains("line"))
            lines.push_back(last["line"]);
    }
    EXPECT_EQ(lines, (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(last["event"], "result");
    EXPECT_EQ(last["outcome"], "bad_input");
    EXPECT_EQ(last["exit_code"], 2);
}

TEST(HexFile, AFileThatCannotBeReadNamesThePathAndTheReason) {
    TempDir dir;
    const std::string missing = (dir.Path() / "missing.hex").string();
    // One path doesn't exist; the other exists but is a directory, so it has no bytes to read.
    // Both reasons are the system's own error texts.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "No such file or directory"},
        {dir.Path().string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        // No simulated device is started in this test: the file error has to end the run before
        // the link matters.
        const FlashRun run = RunFlash({"--udp", "127.0.0.1", "--hex", c.path, "write"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "cannot read firmware file \"" + c.path + "\": " + c.reason + "\n");
    }
}

TEST(HexFile, AGoodFileIsProgrammedAndVerifiedInsteadOfTheBuiltInOne) {
    TempDir dir;
    const std::string text = SmallFirmware();
    const std::string path = dir.Write("small.hex", text);
    UdpSim sim;
    const FlashRun run = RunFlash({"--udp", sim.Target(), "--hex", path, "write"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = run.OutLines();
    // The extra line is the summary, which is checked by itself and then removed so that the rest
    // can be compared with the fixed log.
    ASSERT_EQ(lines.size(), WRITE_LOG.size() + 1) << run.out;
    EXPECT_TRUE(IsSummaryLine(lines.back(), 12 * 16)) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, WRITE_LOG);

    // Command 3 is the program request, 4 below the verify request.
    const std::vector<sim::LogEntry> program = Received(sim.device, 3);
    ASSERT_EQ(program.size(), 2u);
    // The records of both frames are joined before comparing, so the test pins their order and
    // content, with none lost or repeated at the frame boundary, but not which record starts the
    // second frame.
    std::vector<std::vector<uint8_t>> sent = SplitRecords(program[0].payload);
    const auto second = SplitRecords(program[1].payload);
    sent.insert(sent.end(), second.begin(), second.end());
    EXPECT_EQ(sent, HexRecords(text));

    const std::vector<sim::LogEntry> verify = Received(sim.device, 4);
    ASSERT_EQ(verify.size(), 1u);
    // The command byte, then the start address and the length, each four bytes with the lowest
    // first: 00 00 00 9D is 0x9D000000 and C0 00 00 00 is 192.
    EXPECT_EQ(std::vector<uint8_t>(verify[0].payload.begin(), verify[0].payload.begin() + 9),
              (std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00, 0x9D, 0xC0, 0x00, 0x00, 0x00}));
    // The file says 0x1D000000; the device is read at the same address with bit 31 set.
    const std::vector<uint8_t> flash = sim.device.ReadFlash(0x9D000000, 12 * 16);
    // Bytes 0 to 15 must be 1, and byte 191 gives 191 / 16 + 1 = 12.
    for (size_t i = 0; i < flash.size(); ++i)
        ASSERT_EQ(flash[i], i / 16 + 1) << "byte " << i;
}

// The figures info prints are the ones the engine's own image code arrives at.
TEST(Info, ShowsTheBuiltInFirmwaresFiguresWithoutADevice) {
    // The test loads the built-in firmware itself, so the hash, line count and CRC below are
    // computed and not copied from the tool's output.
    CFirmwareImage image;
    ASSERT_TRUE(image.LoadFirmware());
    const ImageRange range = BuildRange(image);
    char crcText[16];
    std::snprintf(crcText, sizeof crcText, "0x%04X", range.crc);

    const FlashRun run = RunFlash({"info"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = run.OutLines();
    // The sizes, record counts, frames and range are fixed text and must be updated when the
    // built-in firmware changes. The range's end is exclusive: 0x9D005180 + 44620 = 0x9D00FFCC. It
    // is longer than the 40272 data bytes, so it also takes in addresses that no record fills.
    const std::vector<std::string> expected{
        "Firmware:           built-in (114710 bytes)",
        "Format:             Intel HEX, built into the tool",
        "SHA-256:            " + Sha256Text(image.m_text.get(), image.m_textSize),
        "Signature:          none needed: the built-in firmware is trusted by the build",
        "Lines:              " + std::to_string(image.m_lineCount.load()),
        "Records:            2606 (2533 data, 72 extended linear address, 0 extended segment "
        "address, 1 end of file)",
        "Data bytes:         40272",
        "Program frames:     237",
        "Verification range: 0x9D005180 to 0x9D00FFCC (44620 bytes)",
        std::string("CRC:                ") + crcText,
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(range.start, 0x9D005180u);
    EXPECT_EQ(range.length, 44620u);

    const FlashRun json = RunFlash({"--json", "info"});
    EXPECT_EQ(json.exitCode, 0);
    const std::vector<std::string> events = json.OutLines();
    // Just the info event and the closing result.
    ASSERT_EQ(events.size(), 2u);
    const nlohmann::json info = nlohmann::json::parse(events[0]);
    EXPECT_EQ(info["event"], "info");
    EXPECT_EQ(info["lines"], 2606);
    EXPECT_EQ(info["frames"], 237);
    EXPECT_EQ(info["verify_start"], range.start);
    EXPECT_EQ(info["verify_length"], range.length);
    EXPECT_EQ(info["crc"], range.crc);
    EXPECT_EQ(nlohmann::json::parse(events[1])["exit_code"], 0);
}

TEST(Info, ShowsAGivenFilesFigures) {
    TempDir dir;
    const std::string path = dir.Write("small.hex", SmallFirmware());
    const FlashRun run = RunFlash({"--json", "--hex", path, "info"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const nlohmann::json info = nlohmann::json::parse(run.OutLines().at(0));
    EXPECT_EQ(info["source"], path);
    // Twelve data records plus the address and end records make 14, and only the data records
    // count towards the 192 bytes.
    EXPECT_EQ(info["lines"], 14);
    EXPECT_EQ(info["records"], 14);
    EXPECT_EQ(info["data_bytes"], 192);
    EXPECT_EQ(info["frames"], 2);
    EXPECT_EQ(info["verify_start"], 0x9D000000u);
    EXPECT_EQ(info["verify_length"], 192);
}

} // namespace
} // namespace ostrel::clitest
