#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The kinds of firmware file the tool takes, recognised by their content, and the Intel HEX text
// an ELF executable or a raw binary becomes: the records a toolchain would write for the same
// bytes, which are then checked and sent exactly as a hex file's.

enum class FirmwareFormat { hex, elf, bin, built_in };

// "hex", "elf", "bin", "built-in": the names a record line and `info` carry.
const char* FirmwareFormatName(FirmwareFormat format);

// What a file's first bytes say it is.
struct FileKind {
    enum Kind { intel_hex, elf, other } kind = other;
    // For `other`, and for an ELF file that is not one the tool takes, what the file looks like,
    // to follow "is not an Intel HEX file" ("an empty file", "a 64-bit ELF file", "a ZIP
    // archive", "text", "binary data").
    std::string looksLike;
    // An ELF file of a kind the tool takes: 32-bit, little-endian, an executable.
    bool elfTaken = false;
};

FileKind RecogniseFirmwareFile(const uint8_t* data, std::size_t size);

// The address of a raw binary as `info` prints one ("0x9D005180"); "0x" and 1 to 8 hexadecimal
// digits of either case. Nothing for anything else.
std::optional<uint32_t> ParseFirmwareAddress(std::string_view text);

// The outcome of a conversion: the text, or the one reason there is none.
struct ConvertedText {
    std::string text;
    std::string problem; // empty on success
    bool Ok() const { return problem.empty(); }
};

// The loadable segments of a 32-bit little-endian ELF executable with file bytes (PT_LOAD,
// p_filesz > 0), each at its physical address p_paddr; what lies beyond p_filesz is not
// programmed. Every offset and count is checked against the file before it is used: a header
// or segment past the end of the file, a segment that runs past the 32-bit address space, and
// segments whose bytes overlap are refused, as is a file without any loadable bytes.
ConvertedText ElfToHexText(const uint8_t* data, std::size_t size);

// A raw binary's bytes from `address` on. Bit 31 is the device's cached view of the same
// memory, so the records carry the address with it clear, as the built-in firmware's do.
ConvertedText BinaryToHexText(const uint8_t* data, std::size_t size, uint32_t address);

// What a firmware text was made from and who vouches for it: what `info` shows and a record
// line keeps.
struct FirmwareIdentity {
    FirmwareFormat format = FirmwareFormat::built_in;
    std::string sha256;         // of the file's bytes, or of the built-in text
    std::string signedBy;       // the key ID of a verified signature; empty when none was checked
    std::string trustedComment; // that signature's trusted comment
};
