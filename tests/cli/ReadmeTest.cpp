// The README's copy of `ostrel-flash --help`, with its commands, options and exit codes, is the
// program's own output, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

constexpr const char* HELP_HEADING = "### `ostrel-flash --help`";

// The first fenced block after the heading, without its fences; empty when there is none.
std::string FencedBlockAfter(const std::string& text, const std::string& heading) {
    const std::size_t at = text.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return "";
    const std::size_t open = text.find("\n```", at + 1);
    if (open == std::string::npos)
        return "";
    const std::size_t body = text.find('\n', open + 1);
    const std::size_t close = text.find("\n```", body);
    if (body == std::string::npos || close == std::string::npos)
        return "";
    return text.substr(body + 1, close - body);
}

// The defaults of --vid and --pid are the build's IDs, which the README cannot know.
std::string WithoutDefaultIds(std::string help) {
    const std::string mark = "(default 0x";
    for (std::size_t at = help.find(mark); at != std::string::npos; at = help.find(mark, at + 1))
        help.replace(at + mark.size(), 4, "....");
    return help;
}

TEST(Readme, CarriesTheProgramsOwnHelp) {
    std::ifstream file(OSTREL_README);
    ASSERT_TRUE(file) << OSTREL_README;
    const std::string readme{std::istreambuf_iterator<char>(file), {}};
    const std::string copy = FencedBlockAfter(readme, HELP_HEADING);
    ASSERT_FALSE(copy.empty()) << "no fenced block after " << HELP_HEADING;

    ChildProcess flash({OSTREL_FLASH_PROGRAM, "--help"});
    ASSERT_EQ(flash.Wait(), 0) << flash.Err();
    // The block holds the output as it stands, trailing blank line aside.
    std::string help = flash.Out();
    while (help.size() > 1 && help.ends_with("\n\n"))
        help.pop_back();
    EXPECT_EQ(WithoutDefaultIds(copy), WithoutDefaultIds(help))
        << "Replace the block under " << HELP_HEADING << " in README.md with the output of "
        << "`ostrel-flash --help`.";
    // What scripts rely on most: the exit codes are in the copy that was compared.
    EXPECT_NE(copy.find("Exit codes:\n  0  success\n"), std::string::npos);
}

} // namespace
} // namespace ostrel::clitest
