// The ELF reader over any bytes: it must return, read nothing outside the input (the sanitizers
// see to that), and give either one reason or a text whose only problems, if any, are where its
// bytes lie.
#include "firmware/FirmwareFormat.h"
#include "firmware/HexFileCheck.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const ConvertedText converted = ElfToHexText(data, size);
    FUZZ_CHECK(converted.Ok() == !converted.text.empty());
    if (!converted.Ok())
        return 0;
    // Every byte in the text came from the file: at most one 45-character record per byte and
    // an address record beside each.
    FUZZ_CHECK(converted.text.size() <= 64 * size + 16);
    const std::string end = ":00000001FF\r\n";
    FUZZ_CHECK(converted.text.size() >= end.size() &&
               converted.text.compare(converted.text.size() - end.size(), end.size(), end) == 0);
    const HexCheckResult check = CheckHexText(
        reinterpret_cast<const uint8_t*>(converted.text.data()), converted.text.size());
    for (const HexProblem& p : check.problems)
        FUZZ_CHECK(p.message.find("outside the program flash") != std::string::npos ||
                   p.message.find("32-bit address space") != std::string::npos);
    return 0;
}
