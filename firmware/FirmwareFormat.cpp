/*
 * Tells what kind of firmware file a block of bytes is and turns an ELF executable or a raw binary
 * into Intel HEX text. Both conversions first check the input's sizes and ranges with 64-bit sums,
 * and the first failure ends the work with a sentence in `problem`. What passes goes through one
 * HexWriter, which gathers the records in a string that Finish hands over. The ELF path first asks
 * RecogniseFirmwareFile for the kind, then has Elf32Problem fill a list of checked segments, and
 * the writer relies on those checks when it reads the file's bytes.
 */
#include "firmware/FirmwareFormat.h"

#include "firmware/HexDigits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One past the last 32-bit address, held in 64 bits so that a run ending exactly there can be told
// from one that wraps round.
constexpr uint64_t ADDRESS_SPACE_END = uint64_t{1} << 32;

// The sizes and codes of the ELF file header and program headers that a 32-bit little-endian
// executable carries, under their usual names.
constexpr std::size_t ELF32_HEADER_SIZE = 52;
constexpr std::size_t ELF32_PHDR_SIZE = 32;
constexpr uint8_t ELFCLASS32 = 1;
constexpr uint8_t ELFCLASS64 = 2;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint16_t ET_EXEC = 2;
constexpr uint32_t PT_LOAD = 1;

std::string Hex8(uint64_t value) {
    // Eight digits are a minimum width, not a limit: the longest result is "0x", 16 digits and the
    // terminator, 19 characters, which fits.
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift, since a byte of 0x80 or more moved up by 24 would not
    // fit a signed int. Reading byte by byte also needs no alignment of p.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool StartsWith(const uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
    // The size is compared first, so memcmp does not read past a file shorter than the magic.
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// Lays bytes out as Intel HEX records the way a toolchain writes them: Data records of up to 16
// bytes that end on 16-byte boundaries (so a run that starts unaligned begins with a shorter
// record), an Extended Linear Address record first and wherever the upper half of the address
// changes, upper-case digits, CR LF line ends, and an End Of File record.
class HexWriter {
public:
    void Bytes(uint32_t address, const uint8_t* data, std::size_t count) {
        while (count > 0) {
            const uint32_t upper = address >> 16;
            // m_upper starts at 0, so the flag is what gives a run below 0x10000 its first address
            // record. Both fields outlive the call: a second segment in the same 64 KB block gets
            // no further address record.
            if (!m_haveUpper || upper != m_upper) {
                const uint8_t value[2] = {static_cast<uint8_t>(upper >> 8),
                                          static_cast<uint8_t>(upper)};
                Record(0x04, 0, value, 2);
                m_upper = upper;
                m_haveUpper = true;
            }
            // Stops at the next 16-byte boundary: 20 bytes from 0x1D00000A are split into 6 and
            // 14. As 64 KB boundaries are also 16-byte boundaries, no Data record crosses a change
            // of the upper half.
            const std::size_t take = std::min<std::size_t>(count, 16 - (address & 15));
            Record(0x00, static_cast<uint16_t>(address & 0xFFFF), data, take);
            data += take;
            count -= take;
            address += static_cast<uint32_t>(take); // the caller keeps the run below 2^32
        }
    }

    std::string Finish() {
        m_text += ":00000001FF\r\n";
        // Moves the text out, so the writer is finished with after this call.
        return std::move(m_text);
    }

private:
    void Record(uint8_t type, uint16_t address, const uint8_t* data, std::size_t count) {
        static const char DIGITS[] = "0123456789ABCDEF";
        // The checksum covers count, both address bytes, type and data, modulo 256. For an address
        // record with the upper half 0x1D00 the sum is 02 + 04 + 1D = 23, and the record ends in
        // DD.
        uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
        auto put = [this](uint8_t b) {
            m_text += DIGITS[b >> 4];
            m_text += DIGITS[b & 15];
        };
        m_text += ':';
        put(static_cast<uint8_t>(count));
        put(static_cast<uint8_t>(address >> 8));
        put(static_cast<uint8_t>(address));
        put(type);
        for (std::size_t i = 0; i < count; ++i) {
            put(data[i]);
            sum = static_cast<uint8_t>(sum + data[i]);
        }
        // The cast turns 0x100 into 00 when the sum is already 0, so that all bytes of a record
        // add up to 0 modulo 256.
        put(static_cast<uint8_t>(0x100 - sum));
        m_text += "\r\n";
    }

    std::string m_text;
    uint32_t m_upper = 0;
    bool m_haveUpper = false;
};

// One PT_LOAD segment with file bytes, as checked against the file.
struct Segment {
    unsigned index; // in the program header table, from 0
    uint32_t offset;
    uint32_t size;
    uint32_t address;
};

std::string SegmentName(const Segment& s) {
    return "segment " + std::to_string(s.index) + " at " + Hex8(s.address) + " (" +
           std::to_string(s.size) + " bytes)";
}

// Returns the reason for refusing the file, or an empty string with `segments` filled in program
// header order. The order of the checks matters: each one makes the reads after it stay inside the
// file. After a refusal `segments` may hold those accepted so far.
std::string Elf32Problem(const uint8_t* data, std::size_t size, std::vector<Segment>& segments) {
    if (size < ELF32_HEADER_SIZE)
        return "the ELF header is cut short (" + std::to_string(size) + " bytes)";
    const uint32_t phoff = Le32(data + 28);
    const uint16_t phentsize = Le16(data + 42);
    const uint16_t phnum = Le16(data + 44);
    if (phnum == 0)
        return "the ELF file has no program headers";
    // Larger entries are accepted, because the loop steps by phentsize and reads just the fields
    // at the front of each entry.
    if (phentsize < ELF32_PHDR_SIZE)
        return "the ELF program headers are " + std::to_string(phentsize) +
               " bytes each, fewer than the 32 of a 32-bit ELF file";
    // The 64-bit sum cannot wrap, whatever the header claims. Two 32-byte entries at offset 52
    // need a file of at least 116 bytes.
    if (uint64_t{phoff} + uint64_t{phnum} * phentsize > size)
        return "the ELF program headers run past the end of the file";
    for (unsigned i = 0; i < phnum; ++i) {
        const uint8_t* ph = data + phoff + std::size_t{i} * phentsize;
        const Segment s{i, Le32(ph + 4), Le32(ph + 16), Le32(ph + 12)};
        // Skipped before the range checks, so a segment without file bytes, such as one holding
        // just zeroed data, may carry any offset or address.
        if (Le32(ph) != PT_LOAD || s.size == 0)
            continue;
        if (uint64_t{s.offset} + s.size > size)
            return SegmentName(s) + " has its bytes past the end of the file";
        if (uint64_t{s.address} + s.size > ADDRESS_SPACE_END)
            return SegmentName(s) + " runs past the end of the 32-bit address space";
        segments.push_back(s);
    }
    if (segments.empty())
        return "the ELF file has no loadable segment with bytes in the file";
    // Sorts a copy, since the caller writes the records in program header order.
    std::vector<Segment> byAddress = segments;
    std::sort(byAddress.begin(), byAddress.end(),
              [](const Segment& a, const Segment& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < byAddress.size(); ++i) {
        const Segment& a = byAddress[i - 1];
        const Segment& b = byAddress[i];
        // Comparing neighbours is enough: if each segment ends before the next begins, no two
        // further apart can meet. Touching is allowed: 0x20 bytes at 0x1000 may be followed by a
        // segment at 0x1020, but not by one at 0x101F.
        if (uint64_t{a.address} + a.size > b.address)
            return SegmentName(a) + " and " + SegmentName(b) + " overlap";
    }
    return "";
}

} // namespace

const char* FirmwareFormatName(FirmwareFormat format) {
    switch (format) {
    case FirmwareFormat::hex:
        return "hex";
    case FirmwareFormat::elf:
        return "elf";
    case FirmwareFormat::bin:
        return "bin";
    case FirmwareFormat::built_in:
        break;
    }
    // Outside the switch, so that every path returns a name.
    return "built-in";
}

FileKind RecogniseFirmwareFile(const uint8_t* data, std::size_t size) {
    FileKind kind;
    if (StartsWith(data, size,
                   "\x7f"
                   "ELF",
                   4)) {
        kind.kind = FileKind::elf;
        // Fields beyond the end of a short file read as 0, which matches none of the accepted
        // codes. A file of just the four magic bytes is thus reported as an ELF file of an unknown
        // class.
        const uint8_t elfClass = size > 4 ? data[4] : 0;
        const uint8_t order = size > 5 ? data[5] : 0;
        const uint16_t type = size >= 18 ? Le16(data + 16) : 0;
        // The first mismatch names the file, so a 64-bit big-endian file is described as 64-bit.
        if (elfClass == ELFCLASS64)
            kind.looksLike = "a 64-bit ELF file";
        else if (elfClass != ELFCLASS32)
            kind.looksLike = "an ELF file of an unknown class";
        else if (order != ELFDATA2LSB)
            kind.looksLike = "a big-endian ELF file";
        else if (type != ET_EXEC)
            kind.looksLike = "an ELF file that is not an executable (an object file or a "
                             "shared library: link it into an executable)";
        else
            kind.elfTaken = true;
        return kind;
    }
    // A hex text's first line is a record: a colon and hexadecimal digits. Leading blank lines
    // are let through, so that the check reports them on their lines.
    std::size_t i = 0;
    while (i < size && (data[i] == '\r' || data[i] == '\n'))
        ++i;
    // A colon at the very end or before a line end still counts as hex, which leaves a broken
    // first record to the later check. The end test comes first and guards the reads of data[i +
    // 1].
    if (i < size && data[i] == ':' &&
        (i + 1 == size || HexDigitValue(data[i + 1]) >= 0 || data[i + 1] == '\r' ||
         data[i + 1] == '\n')) {
        kind.kind = FileKind::intel_hex;
        return kind;
    }
    if (size == 0)
        kind.looksLike = "an empty file";
    else if (StartsWith(data, size, "PK\x03\x04", 4))
        kind.looksLike = "a ZIP archive";
    else if (StartsWith(data, size, "\x1f\x8b", 2))
        kind.looksLike = "a gzip file";
    else {
        // Text when the first few kilobytes hold only printable ASCII, UTF-8 and white space.
        const std::size_t probe = std::min<std::size_t>(size, 4096);
        bool text = true;
        // Bytes from 0x80 up pass without being decoded as UTF-8, while a single zero byte in the
        // probe makes the file binary data.
        for (std::size_t k = 0; k < probe && text; ++k)
            text = data[k] >= 0x20 || data[k] == '\t' || data[k] == '\r' || data[k] == '\n';
        kind.looksLike = text ? "text" : "binary data";
    }
    return kind;
}

std::optional<uint32_t> ParseFirmwareAddress(std::string_view text) {
    // At most eight digits remain after the prefix, so the shifts below cannot push a digit out of
    // the 32 bits.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    uint32_t value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

ConvertedText ElfToHexText(const uint8_t* data, std::size_t size) {
    ConvertedText result;
    const FileKind kind = RecogniseFirmwareFile(data, size);
    if (kind.kind != FileKind::elf || !kind.elfTaken) {
        result.problem = kind.kind == FileKind::elf ? "it is " + kind.looksLike
                                                    : std::string("it is not an ELF file");
        return result;
    }
    std::vector<Segment> segments;
    // An empty problem means success, so this one assignment also settles what Ok() answers.
    result.problem = Elf32Problem(data, size, segments);
    if (!result.Ok())
        return result;
    // In the order of the program headers, as a toolchain's hex file has them.
    HexWriter writer;
    for (const Segment& s : segments)
        writer.Bytes(s.address, data + s.offset, s.size);
    result.text = writer.Finish();
    return result;
}

ConvertedText BinaryToHexText(const uint8_t* data, std::size_t size, uint32_t address) {
    ConvertedText result;
    // 0x9D005180 becomes 0x1D005180. The message below still shows the address as the user gave
    // it.
    const uint32_t physical = address & 0x7FFFFFFFu;
    if (size == 0)
        result.problem = "the file is empty";
    else if (uint64_t{physical} + size > ADDRESS_SPACE_END / 2)
        result.problem = std::to_string(size) + " bytes from " + Hex8(address) +
                         " run past the end of the address space";
    if (!result.Ok())
        return result;
    HexWriter writer;
    writer.Bytes(physical, data, size);
    result.text = writer.Finish();
    return result;
}
