// The hex file check over any bytes: it must return, never throw, and keep its report within the
// bounds it documents.
#include "firmware/HexFileCheck.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const HexCheckResult result = CheckHexText(data, size);
    FUZZ_CHECK(result.problems.size() <= HEX_MAX_LISTED_PROBLEMS);
    FUZZ_CHECK(result.problemCount >= result.problems.size());
    FUZZ_CHECK(result.Ok() == result.problems.empty());
    FUZZ_CHECK(size != 0 || !result.Ok());
    uint32_t previous = 0;
    for (const HexProblem& p : result.problems) {
        FUZZ_CHECK(p.line >= 1 && p.line >= previous);
        FUZZ_CHECK(p.line <= std::max<uint32_t>(result.summary.lines, 1));
        FUZZ_CHECK(!FormatHexProblem(p).empty());
        previous = p.line;
    }
    FUZZ_CHECK(uint64_t{result.summary.start} + result.summary.length <= 0x9D500000u);
    return 0;
}
