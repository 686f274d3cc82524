// BuildImage against the hex file check's own layout, over well-formed texts: the input is read
// as a list of records (address records aimed at the flash, its end and the boot region, Data
// records of any length and place), rendered with correct checksums, and wherever the check
// accepts the text, BuildImage must give the same range and CRC. Texts made of arbitrary bytes
// seldom get that far; these always do.
#include "firmware/FirmwareImage.h"
#include "firmware/HexFileCheck.h"
#include "fuzz/FuzzCheck.h"
#include "platform/Resources.h"
#include "tests/support/HexText.h"
#include "tests/support/ImageRange.h"

#include <string>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A record line in upper-case digits, ended as the input chose.
std::string Line(uint8_t type, uint16_t address, const std::vector<uint8_t>& data, bool crlf) {
    return hextext::Record(type, address, data, crlf ? "\r\n" : "\n", hextext::Digits::upper);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const uint16_t kBases[] = {0x1D00, 0x9D00, 0x1D4F, 0x1D50, 0x1FC0, 0x0000, 0xFFFF};
    Input in(data, size);
    const bool crlf = (in.Byte() & 1) != 0;
    std::string text;
    while (!in.Empty()) {
        const uint8_t kind = in.Byte();
        switch (kind % 8) {
        case 0:
            text += Line(0x04, 0,
                         {static_cast<uint8_t>(kBases[in.Byte() % 7] >> 8),
                          static_cast<uint8_t>(kBases[in.Byte() % 7])},
                         crlf);
            break;
        case 1:
            text += Line(0x04, 0, {in.Byte(), in.Byte()}, crlf);
            break;
        case 2:
            text += Line(0x02, 0, {in.Byte(), in.Byte()}, crlf);
            break;
        case 3:
            text += Line(0x05, 0, {in.Byte(), in.Byte(), in.Byte(), in.Byte()}, crlf);
            break;
        default: {
            const uint16_t address = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
            std::vector<uint8_t> bytes(in.Byte() % 122); // up to the longest line the image takes
            for (uint8_t& b : bytes)
                b = in.Byte();
            text += Line(0x00, address, bytes, crlf);
            break;
        }
        }
    }
    text += Line(0x01, 0, {}, crlf);

    const HexCheckResult check =
        CheckHexText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!check.Ok())
        return 0;
    const ResourceEntry entry{RT_TEXT, IDR_FIRMWARE, reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<uint32_t>(text.size())};
    SetResourceTable(&entry, 1);
    CFirmwareImage image;
    FUZZ_CHECK(image.LoadFirmware());
    const ImageRange range = BuildRange(image);
    FUZZ_CHECK(check.summary.start == range.start);
    FUZZ_CHECK(check.summary.length == range.length);
    FUZZ_CHECK(check.summary.crc == range.crc);
    FUZZ_CHECK(image.m_recordsRead == check.summary.records);
    ResetResourceTable();
    return 0;
}
