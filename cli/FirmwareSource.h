#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "firmware/FirmwareFile.h"
#include "platform/Resources.h"

namespace ostrel::cli {

class Reporter;

// The firmware text a command works with: the one built into the tool, or --firmware FILE,
// read whole, its signature checked when keys are trusted, turned into Intel HEX records when
// it is an ELF file or a raw binary, and checked before anything is sent.
struct FirmwareText {
    std::string name;           // "built-in" or the path as given
    std::vector<uint8_t> bytes; // the Intel HEX text, byte for byte, as the device is sent it
    std::size_t fileSize = 0;   // of the file as read (of the text for the built-in one)
    FirmwareIdentity identity;
    // Without a trusted key: the key ID and trusted comment of a signature file found beside
    // the firmware, which nothing has checked; empty when there is none.
    std::string uncheckedSignature;
    HexSummary summary;
};

// Reads a file whole. Returns an empty string, or the reason it cannot be used, naming the
// path and the system's reason ("cannot read firmware file "x.hex": No such file or
// directory").
std::string ReadFirmwareFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads and checks the text the options name. Problems are reported, each with its line
// number for an Intel HEX file; the outcome is success, bad_input (a file that cannot be used,
// or is not signed by a trusted key) or bad_usage (a raw binary without --address, or
// --address with a file that carries its own addresses).
Outcome PrepareFirmware(const Options& options, Reporter& reporter, FirmwareText& firmware);

} // namespace ostrel::cli
