#pragma once
// Small 32-bit little-endian ELF executables laid out by hand, for the tests: no toolchain is
// needed to make the files a firmware build would give.
#include <cstdint>
#include <string>
#include <vector>

namespace elffile {

struct Segment {
    uint32_t type = 1; // PT_LOAD
    uint32_t paddr = 0;
    uint32_t vaddr = 0; // 0: the same as paddr
    std::vector<uint8_t> bytes;
    uint32_t memsz = 0; // 0: the size of the bytes; more gives a .bss
};

struct Layout {
    uint8_t elfClass = 1; // ELFCLASS32
    uint8_t order = 1;    // ELFDATA2LSB
    uint16_t type = 2;    // ET_EXEC
    uint16_t machine = 8; // EM_MIPS
};

inline void Put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The ELF header, the program header table right after it, then each segment's bytes in turn.
inline std::vector<uint8_t> Make(const std::vector<Segment>& segments, Layout layout = {}) {
    const std::size_t phoff = 52;
    std::size_t offset = phoff + 32 * segments.size();
    std::vector<uint8_t> out(offset, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', layout.elfClass, layout.order, 1};
    std::copy(std::begin(ident), std::end(ident), out.begin());
    Put16(out, 16, layout.type);
    Put16(out, 18, layout.machine);
    Put32(out, 20, 1);
    Put32(out, 24, segments.empty() ? 0 : segments[0].vaddr);
    Put32(out, 28, static_cast<uint32_t>(phoff));
    Put16(out, 40, 52);
    Put16(out, 42, 32);
    Put16(out, 44, static_cast<uint32_t>(segments.size()));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        const std::size_t ph = phoff + 32 * i;
        Put32(out, ph, s.type);
        Put32(out, ph + 4, static_cast<uint32_t>(offset));
        Put32(out, ph + 8, s.vaddr != 0 ? s.vaddr : s.paddr);
        Put32(out, ph + 12, s.paddr);
        Put32(out, ph + 16, static_cast<uint32_t>(s.bytes.size()));
        Put32(out, ph + 20, s.memsz != 0 ? s.memsz : static_cast<uint32_t>(s.bytes.size()));
        Put32(out, ph + 24, 5);
        Put32(out, ph + 28, 4);
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        offset += s.bytes.size();
    }
    return out;
}

inline std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace elffile
