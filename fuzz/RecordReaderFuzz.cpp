// The record reader and BuildImage over any text. Beyond what the sanitizers catch, it checks the
// promises the engine builds on: every non-zero read moves on, no read stores more than its limit
// allows, the reading ends, the verification range lies inside the image, and on a text the hex
// file check accepts, BuildImage agrees with the check's own range and CRC, computed apart.
#include "firmware/FirmwareImage.h"
#include "firmware/HexFileCheck.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Resources.h"
#include "tests/support/ImageRange.h"

#include <algorithm>
#include <memory>

namespace {

// Reads the whole text with one limit into a buffer of exactly the most bytes that limit allows,
// so that one byte more is a heap overflow.
void ReadAll(CFirmwareImage& image, uint32_t limit, std::size_t size) {
    const uint32_t held = std::min(limit, RECORD_LINE_SIZE);
    const std::size_t most = held >= 2 ? (held - 2) / 2 : 0;
    const std::unique_ptr<uint8_t[]> dest(new uint8_t[std::max<std::size_t>(most, 1)]);
    FUZZ_CHECK(image.Rewind());
    std::size_t reads = 0;
    for (;;) {
        const uint32_t before = image.m_readPos;
        const uint16_t n = image.NextRecord(dest.get(), limit);
        FUZZ_CHECK(n <= most);
        FUZZ_CHECK(image.m_readPos <= image.m_textSize);
        if (n == 0 && image.m_readPos == before)
            break;
        FUZZ_CHECK(image.m_readPos > before);
        FUZZ_CHECK(++reads <= size);
    }
    FUZZ_CHECK(image.m_recordsRead <= reads);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    const ResourceEntry entry{RT_TEXT, IDR_FIRMWARE, data, static_cast<uint32_t>(size)};
    SetResourceTable(&entry, 1);
    CFirmwareImage image;
    const bool loaded = image.LoadFirmware();
    FUZZ_CHECK(loaded == (size != 0));
    if (loaded) {
        // The engine's limit, the image's, and one more that varies with the input.
        for (uint32_t limit : {995u, 255u, static_cast<uint32_t>(size % 1100)})
            ReadAll(image, limit, size);
    }
    const ImageRange range = BuildRange(image);
    FUZZ_CHECK(range.start >= FLASH_IMAGE_BASE);
    FUZZ_CHECK(uint64_t{range.start} + range.length <=
               uint64_t{FLASH_IMAGE_BASE} + FLASH_IMAGE_SIZE);
    FUZZ_CHECK(range.length != 0 || range.crc == 0);

    // Checksums play no part in the image, so a text whose only problems are checksums must give
    // the same range and CRC too; that lets the fuzzer reach the comparison far more often.
    const HexCheckResult check = CheckHexText(data, size);
    const bool onlyChecksums =
        check.problemCount == check.problems.size() &&
        std::all_of(check.problems.begin(), check.problems.end(),
                    [](const HexProblem& p) { return p.message.rfind("checksum is ", 0) == 0; });
    if (onlyChecksums) {
        FUZZ_CHECK(check.summary.start == range.start);
        FUZZ_CHECK(check.summary.length == range.length);
        FUZZ_CHECK(check.summary.crc == range.crc);
    }
    ResetResourceTable();
    return 0;
}
