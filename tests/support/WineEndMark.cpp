// Tells the Wine runner (cmake/wine-run.in) how this test program itself ended: once every test
// has run, the file that OSTREL_WINE_END_MARK names gets "passed" or "failed". Wine's own
// process may still crash while it takes the program down (seen with the 32-bit Wine, after
// the last line of a passing run); the runner then goes by what the program said.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
class WineEndMark final : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unitTest) override {
        const char* path = std::getenv("OSTREL_WINE_END_MARK");
        if (path == nullptr || *path == 0)
            return;
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fputs(unitTest.Passed() ? "passed" : "failed", file);
            std::fclose(file);
        }
    }
};

// Before main(): the listeners gtest_main's run reports to are the unit test's own.
const bool g_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new WineEndMark);
    return true;
}();
} // namespace
