#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/FirmwareFormat.h"
#include "firmware/HexFileCheck.h"

// A firmware file as a user gives it, turned into the Intel HEX text the engine sends: what the
// file is, its text and figures, or the lines that say why it cannot be used. Every front end
// that takes a file prepares it here, so a file is taken or refused alike, in the same words,
// whichever front end it was given to.

// Who takes the file, for the words of a refusal: the command line can place a raw binary with
// --address; the page takes only files that carry their own addresses.
enum class FirmwareTaker { command_line, page };

// One line of a refusal, as the user reads it, with what a machine-readable report keeps of it.
struct FirmwareFileProblem {
    std::string text;                    // "x.hex: line 2: checksum is 0xff, expected 0xf2"
    std::optional<uint32_t> line;        // the Intel HEX line, for a problem in the user's text
    std::string looksLike;               // what a file of no kind taken looks like
    std::optional<std::size_t> problems; // on the closing line of a list: all problems found
};

struct PreparedFirmware {
    FirmwareFormat format = FirmwareFormat::hex;
    std::vector<uint8_t> text; // the Intel HEX text, byte for byte, as the device is sent it
    HexSummary summary;        // of the text; over what could be read when it has problems
    std::vector<FirmwareFileProblem> problems; // empty when the text can be sent
    // The refusal is of how the file was given rather than of the file: a raw binary without an
    // address, or an address with a file that carries its own.
    bool usageProblem = false;
    bool Ok() const { return problems.empty(); }
};

// Recognises the file by its content, converts an ELF executable, or a raw binary placed at
// `address`, and checks the text. `name` is how the user named the file; every line of a
// refusal begins with it or quotes it.
PreparedFirmware PrepareFirmwareFile(const std::string& name, std::vector<uint8_t> file,
                                     std::optional<uint32_t> address, FirmwareTaker taker);

// Checks a text that is Intel HEX already (the built-in one, say) as a file of `format` is
// checked: the problems of a text the user wrote name its lines, those of a converted one
// their addresses only.
PreparedFirmware CheckFirmwareText(const std::string& name, FirmwareFormat format,
                                   std::vector<uint8_t> text);
