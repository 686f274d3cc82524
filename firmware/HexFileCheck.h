#pragma once
#include "firmware/FirmwareImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A check of an Intel HEX text given by the user in place of the built-in firmware, made before
// anything is sent to the device. The text is read the way the record reader and BuildImage read
// it, and everything they would take differently from what the file says is a problem:
//
// - every line begins with ':' and holds hexadecimal digits only (either case), an even number
//   of them, at least a byte count, address, type and checksum;
// - the byte count agrees with the bytes on the line, and the checksum is right;
// - the record type is 00 (Data), 01 (End Of File), 02 (Extended Segment Address), 03 (Start
//   Segment Address), 04 (Extended Linear Address) or 05 (Start Linear Address), with the byte
//   count its type requires (0, 2 or 4);
// - every Data record lies wholly inside the program flash, 0x9D000000 to 0x9D4FFFFF once bit 31
//   is set, or in the boot region that verification leaves out: from 0x9FC00000 to the end of
//   the 32-bit address space (the tool images and verifies nothing there, so it asks no more of
//   those records than that they do not wrap around the address space);
// - an End Of File record is present and is the last line: the reader and BuildImage go on past
//   it, so anything after it, blank lines included, would be sent or laid out;
// - every line fits the reader's limit of 255 characters with its line end (the program frames'
//   limit of 995 is then met too), ends with CR LF or LF (the last line may lack its line end),
//   and no line is blank, since reading stops at a blank line.
//
// Addresses follow the reader's rules: an Extended Segment Address record sets the segment base
// and clears the linear one, an Extended Linear Address record the other way round, and every
// other record but Data clears both.

// Lines that one check lists at most; problemCount goes on counting past it, so that a binary
// file given by mistake gives a short report with the true total rather than millions of lines.
constexpr std::size_t HEX_MAX_LISTED_PROBLEMS = 1000;
// Characters, line end included, that BuildImage's reads take from one line.
constexpr std::size_t HEX_MAX_LINE = IMAGE_RECORD_LIMIT;

struct HexProblem {
    uint32_t line = 0; // 1-based
    std::string message;
};

// "line 12: checksum is 0x3c, expected 0x3d"
std::string FormatHexProblem(const HexProblem& problem);

// The figures of the text as the tool would use it. They describe a text without problems; for
// one with problems they are computed over what could be read, as a hint.
struct HexSummary {
    uint32_t lines = 0;
    uint32_t records = 0;              // lines beginning with ':', as the reader counts them
    uint32_t recordsByType[6] = {};    // well-formed records of types 00 to 05
    uint32_t dataBytes = 0;            // data bytes of all Data records
    uint32_t imageDataBytes = 0;       // those laid out in the flash image
    uint32_t frames = 0;               // program frames, as the engine fills them
    uint32_t largestPayload = 0;       // bytes of the largest program payload, command included
    uint32_t largestFrame = 0;         // bytes of its largest frame on the wire, after escaping
    uint32_t start = FLASH_IMAGE_BASE; // verification range and CRC, as BuildImage computes them
    uint32_t length = 0;
    uint16_t crc = 0;
};

struct HexCheckResult {
    std::vector<HexProblem> problems; // in line order, at most HEX_MAX_LISTED_PROBLEMS
    std::size_t problemCount = 0;     // all problems found
    HexSummary summary;
    bool Ok() const { return problemCount == 0; }
};

// The line that ends the list of a text's problems, where `name` is how the user named the
// text: "x.hex: 3 problems (1 not listed); nothing was sent to the device".
std::string HexProblemTotalText(const std::string& name, const HexCheckResult& check);

// Largest file taken as a firmware text: a full program flash in Intel HEX is under 15 MiB, so
// anything far larger is a wrong file (or a device node that never ends).
constexpr std::size_t MAX_FIRMWARE_FILE = 64u << 20;
// "cannot read firmware file "x.hex": No such file or directory"
std::string CannotReadFirmwareText(const std::string& name, const std::string& reason);
// The reason given for a file larger than MAX_FIRMWARE_FILE.
std::string FirmwareTooLargeReason();

// Checks the whole text and computes its summary. Never throws: should memory run out, the result
// holds a single problem that says so.
HexCheckResult CheckHexText(const uint8_t* data, std::size_t size) noexcept;
