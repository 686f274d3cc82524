// --firmware FILE in its three formats: the same bytes as Intel HEX, as an ELF executable and as
// a raw binary give the same figures, frames and flash, and are refused alike when they do not
// fit the flash; a file of no kind the tool takes is one line. What a --record line says of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

#include "tests/cli/CliHarness.h"
#include "tests/cli/FirmwareFiles.h"
#include "tests/support/ElfFile.h"
#include "tests/support/HexText.h"

namespace ostrel::clitest {
namespace {

using elffile::Segment;
using hextext::Ramp;

// The figures of `info` below the file's own name, format, digest and signature.
std::vector<std::string> Figures(const FlashRun& run) {
    std::vector<std::string> lines = run.OutLines();
    // Everything from the first line that starts with "Lines:" is kept, which drops the lines that
    // rightly differ between formats. With no such line the search ends at lines.end() and the
    // result is empty.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("Lines:", 0) == 0; });
    return {first, lines.end()};
}

// Joins the records of all frames with command code 3 into one list, in the order the device took
// them. How the records were packed into frames is lost on purpose, so the result can be compared
// with a file's records.
std::vector<std::vector<uint8_t>> SentRecords(const sim::Device& device) {
    std::vector<std::vector<uint8_t>> sent;
    for (const sim::LogEntry& frame : Received(device, 3)) {
        const auto records = SplitRecords(frame.payload);
        sent.insert(sent.end(), records.begin(), records.end());
    }
    return sent;
}

// Takes the digest from the system's sha256sum, so that the tool's own hashing is not checked
// against itself. The path stands between single quotes in a shell command and must not contain
// one. Any failure gives an empty string.
std::string Sha256Sum(const std::string& path) {
    std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    // One byte more than the 64 hexadecimal digits that are read; it stays zero and ends the
    // string.
    char digest[65] = {};
    const bool read = pipe != nullptr && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe != nullptr)
        pclose(pipe);
    return read ? digest : "";
}

// The file holds one JSON object a line, and the last line belongs to the latest run. A missing or
// empty file gives a JSON null.
nlohmann::json LastRecord(const std::string& path) {
    std::ifstream file(path);
    std::string line, last;
    while (std::getline(file, line))
        last = line;
    return last.empty() ? nlohmann::json() : nlohmann::json::parse(last);
}

// ostrel-flash write over UDP with the firmware file at `path` and the further options.
FlashRun WriteFile(const UdpSim& sim, const std::string& path,
                   const std::vector<std::string>& options) {
    std::vector<std::string> args{"--udp", sim.Target(), "--firmware", path};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("write");
    return RunFlash(args);
}

// One way of giving the bytes: the file's content, held in a string that may contain zero bytes,
// the options it needs, and the format name expected in the --record line.
struct FormatCase {
    const char* name;
    std::string file;
    std::vector<std::string> args; // after --firmware FILE
    const char* format;
};

// Each set of bytes in every format it can be given in; the Intel HEX file is the reference.
struct SameBytes {
    // Goes into the names of the files written and into the trace, so it must be unique among the
    // cases and fit in a file name.
    const char* name;
    std::vector<BytesAt> runs;
    std::vector<FormatCase> formats;
};

std::vector<SameBytes> SameBytesCases() {
    const BytesAt code{0x1D000100, Ramp(300, 7)};
    // Eight bytes lie below 0x1D010000 and the other 32 from there on. Intel HEX data records
    // carry only 16 address bits, so the reference file needs a new upper address in the middle of
    // this run.
    const BytesAt data{0x1D00FFF8, Ramp(40, 0x40)}; // across a 64 KiB boundary
    const BytesAt boot{0x1FC00BF0, {0xFF, 0xFF, 0xFB, 0xFE}};
    std::vector<SameBytes> cases;
    // In "elf-bss" the segment has 300 bytes in the file but takes 300 + 256 = 556 in memory; the
    // extra 256 must stay erased. A raw binary carries no address, so --address supplies it, and
    // 0x9D000100 and 0x1D000100 must lead to the same place.
    cases.push_back(
        {"one-run",
         {code},
         {
             {"elf",
              elffile::Text(elffile::Make({{1, code.address, 0x9D000100, code.bytes}})),
              {},
              "elf"},
             // A .bss after the code in the same segment: its zeros are not programmed.
             {"elf-bss",
              elffile::Text(elffile::Make({{1, code.address, 0x9D000100, code.bytes, 300 + 256}})),
              {},
              "elf"},
             {"bin",
              std::string(code.bytes.begin(), code.bytes.end()),
              {"--address", "0x9D000100"},
              "bin"},
             {"bin-bit-31-clear",
              std::string(code.bytes.begin(), code.bytes.end()),
              {"--address", "0x1D000100"},
              "bin"},
         }});
    // The third number of a segment is 0 for some and 0xBFC00BF0 for the last, while the bytes are
    // expected at the second number in each case. That pins down which of the two addresses
    // decides where a segment is programmed.
    cases.push_back({"several-segments",
                     {code, data, boot},
                     {{"elf",
                       elffile::Text(elffile::Make({
                           {1, code.address, 0, code.bytes},
                           {1, 0x1D002000, 0, {}, 0x400}, // .bss alone: no file bytes
                           {1, data.address, 0, data.bytes},
                           {1, boot.address, 0xBFC00BF0, boot.bytes},
                       })),
                       {},
                       "elf"}}});
    return cases;
}

TEST(FirmwareFormats, TheSameBytesGiveTheSameFiguresFramesAndFlashInEveryFormat) {
    TempDir dir;
    for (const SameBytes& bytes : SameBytesCases()) {
        SCOPED_TRACE(bytes.name);
        // The Intel HEX file is made and run first, because its figures and records are what the
        // inner loop compares each other format with.
        const std::string hexText = ToolchainHex(bytes.runs);
        const std::string hexPath = dir.Write(std::string(bytes.name) + ".hex", hexText);
        const FlashRun hexInfo = RunFlash({"--firmware", hexPath, "info"});
        ASSERT_EQ(hexInfo.exitCode, 0) << hexInfo.err;
        UdpSim hexSim;
        ASSERT_EQ(RunFlash({"--udp", hexSim.Target(), "--firmware", hexPath, "write"}).exitCode, 0);
        // Ties the reference to the text of the file itself. Without this, all formats could agree
        // with each other on wrong records.
        ASSERT_EQ(SentRecords(hexSim.device), HexRecords(hexText));

        for (const FormatCase& format : bytes.formats) {
            SCOPED_TRACE(format.name);
            const std::string path =
                dir.Write(std::string(bytes.name) + "-" + format.name, format.file);
            std::vector<std::string> args{"--firmware", path};
            args.insert(args.end(), format.args.begin(), format.args.end());

            std::vector<std::string> info = args;
            info.push_back("info");
            const FlashRun run = RunFlash(info);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(Figures(run), Figures(hexInfo));

            // A new device for each format: flash left by an earlier one would satisfy the reads
            // below even if this run had programmed nothing.
            UdpSim sim;
            // Each format uses the same record path, which is why the check below reads the last
            // line and not the first.
            const std::string record = (dir.Path() / "record.jsonl").string();
            std::vector<std::string> write{"--udp", sim.Target(), "--record", record};
            write.insert(write.end(), args.begin(), args.end());
            write.push_back("write");
            const FlashRun written = RunFlash(write);
            ASSERT_EQ(written.exitCode, 0) << written.err;
            EXPECT_EQ(SentRecords(sim.device), SentRecords(hexSim.device));
            // The runs hold addresses with bit 31 clear, while the device is read with it set:
            // 0x1D000100 becomes 0x9D000100.
            for (const BytesAt& r : bytes.runs)
                EXPECT_EQ(sim.device.ReadFlash(r.address | 0x80000000u, r.bytes.size()), r.bytes);
            // Nothing beyond the file bytes: the .bss stays erased.
            EXPECT_EQ(sim.device.ReadFlash(0x9D000100 + 300, 256), std::vector<uint8_t>(256, 0xFF));

            const nlohmann::json firmware = LastRecord(record)["firmware"];
            EXPECT_EQ(firmware["format"], format.format);
            // The digest covers the file as it was given, so it differs between formats although
            // the programmed bytes are the same.
            EXPECT_EQ(firmware["sha256"], Sha256Sum(path));
            EXPECT_FALSE(firmware.contains("signed_by"));
        }
    }
}

TEST(FirmwareFormats, BytesOutsideTheFlashAreRefusedAlikeInEveryFormat) {
    TempDir dir;
    UdpSim sim;
    // From 16 bytes below the end of the program flash: the second record lies past it.
    const BytesAt straddling{0x1D4FFFF0, Ramp(32)};
    // A valid run that goes with the far one in the hex and ELF files, to show that a file with
    // some good bytes is refused whole. The raw binary has a single run and so only the far bytes.
    const BytesAt inside{0x1D000000, Ramp(16)};
    const BytesAt far{0x1E000000, Ramp(64)};
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        std::string problem;
    } cases[] = {
        {"straddling.hex", ToolchainHex({straddling}), {}, STRADDLING_PROBLEM},
        {"straddling.elf",
         elffile::Text(elffile::Make({{1, straddling.address, 0, straddling.bytes}})),
         {},
         STRADDLING_PROBLEM},
        {"straddling.bin",
         std::string(straddling.bytes.begin(), straddling.bytes.end()),
         {"--address", "0x9D4FFFF0"},
         STRADDLING_PROBLEM},
        {"far.hex", ToolchainHex({inside, far}), {}, FAR_PROBLEM},
        {"far.elf",
         elffile::Text(
             elffile::Make({{1, inside.address, 0, inside.bytes}, {1, far.address, 0, far.bytes}})),
         {},
         FAR_PROBLEM},
        {"far.bin",
         std::string(far.bytes.begin(), far.bytes.end()),
         {"--address", "0x9E000000"},
         FAR_PROBLEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.file);
        const FlashRun run = WriteFile(sim, path, c.args);
        EXPECT_EQ(run.exitCode, 2);
        const std::vector<std::string> errors = run.ErrLines();
        // One line for the problem and one for the count; the checks below index both, so the
        // number has to be asserted first.
        ASSERT_EQ(errors.size(), 2u) << run.err;
        // The hex file's problem has its line; the others have none to give.
        std::string problem = errors[0].substr(path.size() + 2);
        // After the path and its ": " are cut off, a hex problem still starts with "line N: ".
        // Removing that as well leaves the text that must be the same for all three formats.
        if (problem.rfind("line ", 0) == 0)
            problem = problem.substr(problem.find(": ") + 2);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(errors[1], path + ": 1 problem; nothing was sent to the device");
    }
    // The device is shared by all the cases, so one empty log at the end shows that none of them
    // sent it a frame.
    EXPECT_TRUE(sim.device.Log().empty());
}

TEST(FirmwareFormats, AFileOfNoKindTakenIsOneLine) {
    TempDir dir;
    UdpSim sim;
    std::string random(1 << 20, '\0');
    // A fixed seed makes the megabyte of noise the same on every run. It must not be zero, since
    // the shifts and XORs below would then yield nothing but zeros.
    uint32_t x = 2463534242u;
    for (char& c : random) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    // Fixes the first byte to one that starts neither an Intel HEX record (':') nor an ELF file
    // (0x7F), whatever the generator gave.
    random[0] = '\x01';
    const std::string taken =
        " (--firmware takes Intel HEX, a 32-bit little-endian ELF executable, or a raw binary "
        "with --address ADDR); nothing was sent to the device";
    std::vector<uint8_t> cut = elffile::Make({{1, 0x1D000000, 0, Ramp(64)}});
    // One byte short is the smallest cut that leaves the segment's 64 bytes running past the end
    // of the file, while the headers stay whole.
    cut.resize(cut.size() - 1);
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        std::string line; // after the quoted path, or whole when it starts with "--"
    } cases[] = {
        {"firmware.bin", random, {}, " is not an Intel HEX file: it is binary data" + taken},
        {"empty.hex", "", {}, " is not an Intel HEX file: it is an empty file" + taken},
        {"notes.txt",
         "Build 14, see the wiki\n",
         {},
         " is not an Intel HEX file: it is text" + taken},
        {"app64.elf",
         elffile::Text(elffile::Make({}, {2, 1, 2, 62})),
         {},
         " is a 64-bit ELF file, not an ELF executable the tool takes" + taken},
        {"cut.elf",
         elffile::Text(cut),
         {},
         ": segment 0 at 0x1D000000 (64 bytes) has its bytes past the end of the file; nothing "
         "was sent to the device"},
        {"app.hex",
         ToolchainHex({{0x1D000000, Ramp(16)}}),
         {"--address", "0x9D000000"},
         "--address is for a raw binary: \"PATH\" is an Intel HEX file, which carries its own "
         "addresses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(c.name, c.file);
        const FlashRun run = WriteFile(sim, path, c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        std::string expected = c.line;
        // Three forms of expected line: one starting with "--" has its PATH replaced by the real
        // path, one starting with ':' follows the bare path, and the rest follow the path in
        // quotes. The paths are known only now, as the directory is made at run time.
        if (expected.rfind("--", 0) == 0)
            expected.replace(expected.find("PATH"), 4, path);
        else if (expected[0] == ':')
            expected = path + expected;
        else
            expected = "\"" + path + "\"" + expected;
        // Compares all of standard error, so a second line, such as a count of problems, would
        // fail the case.
        EXPECT_EQ(run.err, expected + "\n");
    }
    EXPECT_TRUE(sim.device.Log().empty());
}

TEST(FirmwareFormats, ARawBinaryWithoutAnAddressIsBadUsage) {
    TempDir dir;
    // The length is given because the first byte is zero: without it the string would end there
    // and the file would be empty.
    const std::string path = dir.Write("app.bin", std::string("\x00\x01\x02\x03", 4));
    const FlashRun run = RunFlash({"--json", "--firmware", path, "info"});
    EXPECT_EQ(run.exitCode, 2);
    // With --json the result is the last line of output, and it is there even when the run ends as
    // bad usage.
    const nlohmann::json result = nlohmann::json::parse(run.OutLines().back());
    EXPECT_EQ(result["outcome"], "bad_usage");
}

TEST(FirmwareFormats, TheRecordSaysWhatWroteTheBuiltInFirmwareAndWhere) {
    TempDir dir;
    UdpSim sim;
    const std::string record = (dir.Path() / "r.jsonl").string();
    // Written only so that sha256sum has a file to read; the run below gets no --firmware and uses
    // the built-in firmware. The recorded digest is thus that of the built-in Intel HEX text.
    const std::string builtIn = dir.Write("built-in.hex", BuiltInFirmware());
    ASSERT_EQ(RunFlash({"--udp", sim.Target(), "--record", record, "write"}).exitCode, 0);
    const nlohmann::json line = LastRecord(record);
    EXPECT_EQ(line["firmware"]["format"], "built-in");
    EXPECT_EQ(line["firmware"]["sha256"], Sha256Sum(builtIn));
    EXPECT_EQ(line["bootloader_version"], "1.2");
    EXPECT_EQ(line["tool_version"], OSTREL_VERSION);
    // Reads the host name from the Linux kernel directly; getline drops the line feed, which the
    // recorded station name does not have.
    std::ifstream hostFile("/proc/sys/kernel/hostname");
    std::string host;
    std::getline(hostFile, host);
    EXPECT_EQ(line["station"], host);
}

} // namespace
} // namespace ostrel::clitest
