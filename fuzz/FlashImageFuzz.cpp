// BuildImage over any text, held against the hex file check, which computes the same range and
// CRC its own way (from a list of the records it keeps). Wherever the check finds nothing that
// changes what BuildImage lays out, the two must agree; on any text, the range must lie inside
// the image.
//
// One image serves every input, as in the program: whatever an earlier input's build or load
// left behind must not change this input's range or CRC.
#include "firmware/FirmwareImage.h"
#include "firmware/HexFileCheck.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Resources.h"
#include "tests/support/ImageRange.h"

#include <algorithm>
#include <string_view>

namespace {

// Problems that leave BuildImage's layout as the check computes it: checksums are never tested,
// the reader goes on past an End Of File record or without one, a record of another type only
// clears both bases, an address record's byte count is not looked at, and Data records outside
// the program flash are left out by both.
bool ChangesNoLayout(const HexProblem& problem) {
    static constexpr std::string_view NEUTRAL[] = {
        "checksum is ",
        "the text ends without an End Of File record",
        "text after the End Of File record",
        "record type ",
        "End Of File record with byte count",
        "Extended Segment Address record with byte count",
        "Start Segment Address record with byte count",
        "Extended Linear Address record with byte count",
        "Start Linear Address record with byte count",
    };
    const std::string_view message = problem.message;
    if (message.starts_with("Data record at "))
        return message.find(" lies outside the program flash ") != std::string_view::npos ||
               message.ends_with(" runs past the end of the 32-bit address space");
    return std::any_of(std::begin(NEUTRAL), std::end(NEUTRAL),
                       [&](std::string_view prefix) { return message.starts_with(prefix); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu)
        return 0;
    const ResourceView text{data, static_cast<uint32_t>(size)};
    // One image for the whole run, as the engine has: each load replaces the text it holds.
    static CFirmwareImage image;
    image.SetFirmwareSource(text);
    FUZZ_CHECK(image.LoadFirmware());
    FUZZ_CHECK(image.Rewind()); // BuildImage counts the records it reads on top of the count
    const ImageRange range = BuildRange(image);
    FUZZ_CHECK(range.start >= FLASH_IMAGE_BASE && range.start % 4 == 0);
    FUZZ_CHECK(uint64_t{range.start} + range.length <=
               uint64_t{FLASH_IMAGE_BASE} + FLASH_IMAGE_SIZE);
    FUZZ_CHECK(range.length != 0 || range.crc == 0);
    FUZZ_CHECK(image.m_readPos <= image.m_textSize);

    const HexCheckResult check = CheckHexText(data, size);
    const bool comparable =
        check.problemCount == check.problems.size() &&
        std::all_of(check.problems.begin(), check.problems.end(), ChangesNoLayout);
    if (comparable) {
        FUZZ_CHECK(check.summary.start == range.start);
        FUZZ_CHECK(check.summary.length == range.length);
        FUZZ_CHECK(check.summary.crc == range.crc);
        FUZZ_CHECK(image.m_recordsRead == check.summary.records);
        // Every line was a record BuildImage read, so the range holds all that programming sends,
        // unless a Data record below the boot region lay outside the image. A record of another
        // type clears the bases, and the check names only that record, not the Data records
        // after it that the cleared base puts outside the flash: one cause, one problem.
        const bool outside =
            std::any_of(check.problems.begin(), check.problems.end(), [](const HexProblem& p) {
                const std::string_view message = p.message;
                return message.find(" lies outside the program flash ") != std::string_view::npos ||
                       message.starts_with("record type ");
            });
        FUZZ_CHECK(outside || image.m_imageCoversText);
        // The range built at load time is the one a build gives now.
        FUZZ_CHECK(image.m_range.start == range.start && image.m_range.length == range.length &&
                   image.m_range.crc == range.crc);
    }
    return 0;
}
