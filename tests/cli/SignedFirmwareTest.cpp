// --trusted-key: a station writes only a firmware file signed by a trusted key, the signatures
// made by the real minisign program; every other case is one line, exit 2, nothing sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "tests/cli/CliHarness.h"
#include "tests/cli/FirmwareFiles.h"
#include "tests/support/ElfFile.h"

namespace ostrel::clitest {
namespace {

// Drives the program with real minisign keys and signatures and checks what it reports, records
// and refuses. The fixture makes two key pairs for each test; the tests write a firmware file,
// sign it with the release key, then call RunFlash with info or write. Accepted signatures are
// followed through the text output, the JSON event and the record file. Refused ones are matched
// word for word on standard error, and the simulated device's log must stay empty.
std::string Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Keys and signatures made with minisign in a folder of their own.
class Signed : public ::testing::Test {
protected:
    // Runs before each test, so no keys or signatures carry over from one test to the next. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(std::system("minisign -v >/dev/null 2>&1"), 0)
            << "minisign is not installed (Debian package minisign)";
        // With -W the secret key has no password, so neither this nor a later signing stops at a
        // prompt. The "other" key signs nothing here; it serves as a trusted key that did not make
        // the signature.
        for (const char* name : {"release", "other"})
            ASSERT_EQ(Minisign(std::string("-G -W -p ") + name + ".pub -s " + name + ".key"), 0);
    }

    // Runs inside the temporary folder, so arguments can use bare file names. They reach the shell
    // as they are, so a caller must quote any that hold spaces. The result is the status from
    // std::system, 0 on success.
    int Minisign(const std::string& args) const {
        const std::string command =
            "cd '" + dir.Path().string() + "' && minisign " + args + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }

    // The key ID as minisign writes it in the public key's comment.
    std::string KeyId(const std::string& name) const {
        const std::string text = Read(dir.Path() / (name + ".pub"));
        const std::string prefix = "untrusted comment: minisign public key ";
        // A match at position 0 is required. The empty result for another format makes the
        // comparisons with expected output fail instead of passing on a wrong ID.
        if (text.rfind(prefix, 0) != 0)
            return "";
        // The prefix is 39 characters, so an ID of 16 digits has its newline at 55 and the length
        // is 55 - 39 = 16.
        return text.substr(prefix.size(), text.find('\n') - prefix.size());
    }

    // The file must already be in the folder, and the comment may not hold a single quote, which
    // would end the shell's quoting. EXPECT is used because ASSERT cannot return from a function
    // that has a value. minisign puts the signature beside the file under the same name plus
    // .minisig, which is the path returned.
    std::string Sign(const std::string& file, const std::string& comment,
                     const std::string& extra = "") const {
        EXPECT_EQ(Minisign("-S -s release.key -m " + file + " -t '" + comment + "' " + extra), 0);
        return Path(file + ".minisig");
    }

    TempDir dir;
    // New for each test, so its log starts empty and any entry comes from that test's own runs.
    UdpSim sim;
};

const std::string FIRMWARE = ToolchainHex({{0x1D000000, hextext::Ramp(64)}});

// Three formats, each signed in a different way, go through info, info as JSON and write with the
// same signature options, so all three outputs must name the same key and comment.
TEST_F(Signed, AGoodSignatureIsWrittenAndRecordedWithItsKeyAndComment) {
    const std::string hex = dir.Write("app.hex", FIRMWARE);
    Sign("app.hex", "release 1.4 for line 3");
    const std::string elf =
        dir.Write("app.elf", elffile::Text(elffile::Make({{1, 0x1D000000, 0, hextext::Ramp(64)}})));
    Sign("app.elf", "legacy form", "-l");
    // A raw image carries no addresses, so its case below also gives --address.
    const std::string bin = dir.Write("app.bin", std::string(64, '\x5A'));
    Sign("app.bin", "raw");
    const struct {
        std::string file;
        std::vector<std::string> args;
        std::string comment;
    } cases[] = {
        {hex, {"--trusted-key", Path("release.pub")}, "release 1.4 for line 3"},
        // Either of two keys; the legacy form over the file's bytes.
        {elf,
         {"--trusted-key", Path("other.pub"), "--trusted-key", Path("release.pub")},
         "legacy form"},
        {bin, {"--trusted-key", Path("release.pub"), "--address", "0x9D000000"}, "raw"},
    };
    // One record file serves all three writes, so each case reads only its last line.
    const std::string record = Path("record.jsonl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--firmware", c.file});
        // Copied before the command is added, because args is used again for the JSON run and for
        // the write.
        std::vector<std::string> info = args;
        info.push_back("info");
        const FlashRun shown = RunFlash(info);
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        const std::vector<std::string> lines = shown.OutLines();
        // Guards the fixed indexes 3 and 4 below.
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[3], "Signature:          good, by key " + KeyId("release"));
        EXPECT_EQ(lines[4], "Trusted comment:    " + c.comment);
        std::vector<std::string> json = args;
        json.insert(json.end(), {"--json", "info"});
        const nlohmann::json event = nlohmann::json::parse(RunFlash(json).OutLines().at(0));
        EXPECT_EQ(event["signed"], true);
        EXPECT_EQ(event["signed_by"], KeyId("release"));
        EXPECT_EQ(event["trusted_comment"], c.comment);

        std::vector<std::string> write{"--udp", sim.Target(), "--record", record};
        write.insert(write.end(), args.begin(), args.end());
        write.push_back("write");
        const FlashRun run = RunFlash(write);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::ifstream file(record);
        std::string line, last;
        while (std::getline(file, line))
            last = line;
        const nlohmann::json firmware = nlohmann::json::parse(last)["firmware"];
        EXPECT_EQ(firmware["signed_by"], KeyId("release"));
        EXPECT_EQ(firmware["trusted_comment"], c.comment);
    }
}

TEST_F(Signed, EveryOtherSignatureIsOneLineAndNothingIsSent) {
    const std::string hex = dir.Write("app.hex", FIRMWARE);
    const std::string signature = Sign("app.hex", "release 1.4");
    // One bit of the first data byte changed: not the file that was signed (the signature is
    // checked before the records are).
    std::string changed = FIRMWARE;
    // The match is the start of the second record. Three characters for the line end and colon
    // plus eight header digits lead to offset 11, the high digit of the first data byte, so 12 is
    // its low digit. Flipping its lowest bit turns '0' into '1', for example. The record's
    // checksum is left as it was.
    changed[changed.find("\r\n:") + 12] ^= 1;
    const std::string tampered = dir.Write("tampered.hex", changed);
    // The same bytes as app.hex but with no .minisig beside it, so the signature of an identical
    // file under another name must not count.
    const std::string unsigned_ = dir.Write("unsigned.hex", FIRMWARE);
    dir.Write("another.hex", ToolchainHex({{0x1D000000, hextext::Ramp(32)}}));
    // A valid signature by the trusted key, but for different contents.
    const std::string another = Sign("another.hex", "another");
    std::string comment = Read(signature);
    // 11 is the length of "release 1.4". Only the trusted comment changes; the signature over the
    // firmware still fits, so the refusal has to come from the global signature, which covers the
    // comment.
    comment.replace(comment.find("release 1.4"), 11, "release 1.5");
    const std::string altered = dir.Write("altered.minisig", comment);
    const std::string garbled = dir.Write("garbled.minisig", "untrusted comment: x\nnot base64\n");
    const std::string release = Path("release.pub");
    const std::string q = "\"";
    // Each line is the expected message without its common ending, which the loop adds.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"tampered-byte",
         {"--trusted-key", release, "--firmware", tampered, "--signature", signature},
         q + signature + q + " by key " + KeyId("release") + " is not a signature of " + q +
             tampered + q + ": the file is not the one that was signed"},
        {"missing",
         {"--trusted-key", release, "--firmware", unsigned_},
         q + unsigned_ + q + " is not signed: there is no " + q + unsigned_ + ".minisig" + q +
             "; sign it with \"minisign -S -m " + unsigned_ +
             "\", or give its signature with --signature"},
        {"unknown-key",
         {"--trusted-key", Path("other.pub"), "--firmware", hex},
         q + hex + q + " is signed by key " + KeyId("release") +
             ", which is not a trusted key (--trusted-key)"},
        {"another-files-signature",
         {"--trusted-key", release, "--firmware", hex, "--signature", another},
         q + another + q + " by key " + KeyId("release") + " is not a signature of " + q + hex + q +
             ": the file is not the one that was signed"},
        {"altered-trusted-comment",
         {"--trusted-key", release, "--firmware", hex, "--signature", altered},
         "the trusted comment of " + q + altered + q +
             " is not the one that was signed: the signature file was altered"},
        {"not-a-signature",
         {"--trusted-key", release, "--firmware", hex, "--signature", garbled},
         q + garbled + q +
             ": not a minisign signature: it needs an untrusted comment, the "
             "signature, a trusted comment and the global signature, one to a line"},
        {"not-a-key",
         {"--trusted-key", hex, "--firmware", hex},
         "--trusted-key " + q + hex + q +
             ": not a minisign public key: it does not begin with "
             "\"untrusted comment: \" and the key on the next line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A reachable device and the write command are given, so an empty log shows that the
        // refusal came before any sending.
        std::vector<std::string> args{"--udp", sim.Target()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("write");
        const FlashRun run = RunFlash(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.line + "; nothing was sent to the device\n");
    }
    // Checked once after the loop: a single frame sent by any of the cases fails it.
    EXPECT_TRUE(sim.device.Log().empty());
}

// The key ID can still be shown because the signature file itself names it; the text has to say
// that this was not checked. The run still succeeds, since info without a trusted key does not
// demand a signature.
TEST_F(Signed, WithoutATrustedKeyInfoSaysTheSignatureWasNotChecked) {
    const std::string hex = dir.Write("app.hex", FIRMWARE);
    const std::string signature = Sign("app.hex", "release 1.4");
    const FlashRun run = RunFlash({"--firmware", hex, "info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.OutLines().at(3), "Signature:          \"" + signature + "\" by key " +
                                        KeyId("release") + ", not checked: no --trusted-key given");
    // Nothing unchecked is passed off as a signer.
    const nlohmann::json event =
        nlohmann::json::parse(RunFlash({"--json", "--firmware", hex, "info"}).OutLines().at(0));
    EXPECT_EQ(event["signed"], false);
    EXPECT_EQ(event["signed_by"], "");
    EXPECT_EQ(event["trusted_comment"], "");
}

} // namespace
} // namespace ostrel::clitest
