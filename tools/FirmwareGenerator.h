#pragma once
#include <string>
#include <vector>

// The generator of res/firmware.hex, the firmware text the tool carries. The text is made from a
// fixed seed, so the same program always writes the same bytes; the test suite regenerates it
// and compares it with the committed file.

// Builds the text and checks every figure that the rest of the system relies on (see
// CheckFirmwareFigures). Returns the text; on a failed check returns an empty string and fills
// problems.
std::string GenerateFirmwareText(std::vector<std::string>& problems);

// Parses a text back from its characters and checks the figures of the firmware the tool
// carries: size, lines and line ends, record counts by type and length, the order of the address
// records, the covered address range and its gaps, checksums, letter case, and the program frames
// the records make (count, payload and framed sizes, CRC included). Returns one message per
// figure that is off; an empty list when all hold.
std::vector<std::string> CheckFirmwareFigures(const std::string& text);
