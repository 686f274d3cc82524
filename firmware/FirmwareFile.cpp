#include "firmware/FirmwareFile.h"

#include <utility>

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

const char* TakenFormats(FirmwareTaker taker) {
    return taker == FirmwareTaker::command_line
               ? "--firmware takes Intel HEX, a 32-bit little-endian ELF executable, or a raw "
                 "binary with --address ADDR"
               : "the page takes Intel HEX files and 32-bit little-endian ELF executables";
}

PreparedFirmware Refused(std::string text, std::string looksLike = "") {
    PreparedFirmware prepared;
    FirmwareFileProblem problem;
    problem.text = std::move(text);
    problem.looksLike = std::move(looksLike);
    prepared.problems.push_back(std::move(problem));
    return prepared;
}

} // namespace

PreparedFirmware CheckFirmwareText(const std::string& name, FirmwareFormat format,
                                   std::vector<uint8_t> text) {
    PreparedFirmware prepared;
    prepared.format = format;
    const HexCheckResult check = CheckHexText(text.data(), text.size());
    prepared.summary = check.summary;
    prepared.text = std::move(text);
    if (check.Ok())
        return prepared;
    // The lines of a text made from an ELF file or a binary are no help to its user; the
    // problems say which addresses.
    const bool lines = format == FirmwareFormat::hex || format == FirmwareFormat::built_in;
    for (const HexProblem& problem : check.problems) {
        FirmwareFileProblem line;
        line.text = name + ": " + (lines ? FormatHexProblem(problem) : problem.message);
        if (lines)
            line.line = problem.line;
        prepared.problems.push_back(std::move(line));
    }
    FirmwareFileProblem total;
    total.text = HexProblemTotalText(name, check);
    total.problems = check.problemCount;
    prepared.problems.push_back(std::move(total));
    return prepared;
}

PreparedFirmware PrepareFirmwareFile(const std::string& name, std::vector<uint8_t> file,
                                     std::optional<uint32_t> address, FirmwareTaker taker) {
    const FileKind kind = RecogniseFirmwareFile(file.data(), file.size());
    const bool elf = kind.kind == FileKind::elf && kind.elfTaken;
    if (address && (kind.kind == FileKind::intel_hex || elf)) {
        PreparedFirmware refused =
            Refused(std::string("--address is for a raw binary: ") + Quoted(name) + " is " +
                    (elf ? "an ELF executable" : "an Intel HEX file") +
                    ", which carries its own addresses");
        refused.usageProblem = true;
        return refused;
    }
    if (kind.kind == FileKind::intel_hex)
        return CheckFirmwareText(name, FirmwareFormat::hex, std::move(file));

    ConvertedText converted;
    FirmwareFormat format = FirmwareFormat::bin;
    if (address) {
        converted = BinaryToHexText(file.data(), file.size(), *address);
    } else if (elf) {
        format = FirmwareFormat::elf;
        converted = ElfToHexText(file.data(), file.size());
    } else {
        // One line for a file of no kind taken, whatever it holds.
        PreparedFirmware refused =
            Refused(Quoted(name) +
                        (kind.kind == FileKind::elf
                             ? " is " + kind.looksLike + ", not an ELF executable the tool takes"
                             : " is not an Intel HEX file: it is " + kind.looksLike) +
                        " (" + TakenFormats(taker) + "); nothing was sent to the device",
                    kind.looksLike);
        // A raw binary is taken with an address; without one the file is given wrongly.
        refused.usageProblem =
            taker == FirmwareTaker::command_line && kind.looksLike == "binary data";
        return refused;
    }
    if (!converted.Ok()) {
        PreparedFirmware refused =
            Refused(name + ": " + converted.problem + "; nothing was sent to the device");
        refused.format = format;
        return refused;
    }
    return CheckFirmwareText(name, format,
                             std::vector<uint8_t>(converted.text.begin(), converted.text.end()));
}
