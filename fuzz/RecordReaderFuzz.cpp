// The record reader over any text. Beyond what the sanitizers catch, it checks the promises the
// engine and BuildImage build on: every non-zero read moves on, no read stores more than its limit
// allows, the reading ends, and only lines that begin with ':' count as records. BuildImage, which
// clears the 5 MiB image on every call, has a target of its own.
#include "firmware/FirmwareImage.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Resources.h"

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
        const uint32_t recordsBefore = image.m_recordsRead;
        const uint16_t n = image.NextRecord(dest.get(), limit);
        FUZZ_CHECK(n <= most);
        FUZZ_CHECK(image.m_readPos <= image.m_textSize);
        if (n == 0 && image.m_readPos == before)
            break;
        FUZZ_CHECK(image.m_readPos > before);
        // A read counts a record exactly when it took a whole line (one that fits the limit,
        // line feed included) that begins with ':'; a line too long for the limit ends the text.
        const uint32_t taken = image.m_readPos - before;
        const bool wholeLine =
            taken < held || (taken == held && image.m_text[image.m_readPos - 1] == '\n');
        const bool record = wholeLine && image.m_text[before] == ':';
        FUZZ_CHECK(image.m_recordsRead == recordsBefore + (record ? 1u : 0u));
        FUZZ_CHECK(n == 0 || record);
        FUZZ_CHECK(++reads <= size);
    }
    FUZZ_CHECK(image.m_recordsRead <= reads);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    const ResourceView text{data, static_cast<uint32_t>(size)};
    CFirmwareImage image;
    image.SetFirmwareSource(text);
    const bool loaded = image.LoadFirmware();
    FUZZ_CHECK(loaded == (size != 0));
    if (loaded) {
        FUZZ_CHECK(image.m_lineCount == std::count(data, data + size, uint8_t{'\n'}));
        // The engine's limit, BuildImage's, and one more that varies with the input.
        for (uint32_t limit : {995u, IMAGE_RECORD_LIMIT, static_cast<uint32_t>(size % 1100)})
            ReadAll(image, limit, size);
    }
    return 0;
}
