#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "firmware/HexFileCheck.h"
#include "platform/Resources.h"

namespace ostrel::cli {

class Reporter;

// The firmware text a command works with: the one built into the tool, or --hex FILE, read
// whole and checked before anything is sent.
struct FirmwareText {
    std::string name;           // "built-in" or the path as given
    std::vector<uint8_t> bytes; // the text, byte for byte
    HexSummary summary;
};

// Reads a file whole. Returns an empty string, or the reason it cannot be used, naming the
// path and the system's reason ("cannot read firmware file "x.hex": No such file or
// directory").
std::string ReadFirmwareFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads and checks the text the options name. Problems are reported, each with its line
// number; the outcome is success or bad_input.
Outcome PrepareFirmware(const Options& options, Reporter& reporter, FirmwareText& firmware);

} // namespace ostrel::cli
