// The commands the Windows user is shown, in the zip's README.txt and in the text of a double
// click, are ones ostrel-flash takes: every `.\ostrel-flash ...` line parses with the program's
// own command line, so that no example names an option or a command it does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ExplorerStart.h"

namespace {

const std::string PROMPT = "  .\\ostrel-flash ";

// The arguments of each example line: the words after the program up to the two spaces that
// begin its description.
std::vector<std::vector<std::string>> Examples(const std::string& text) {
    std::vector<std::vector<std::string>> examples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(PROMPT))
            continue;
        const std::string command =
            line.substr(PROMPT.size(), line.find("  ", PROMPT.size()) - PROMPT.size());
        std::istringstream words(command);
        examples.emplace_back(std::istream_iterator<std::string>(words),
                              std::istream_iterator<std::string>());
    }
    return examples;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowsExamples, EveryExampleShownIsACommandLineTheProgramTakes) {
    const struct {
        const char* where;
        std::string text;
    } sources[] = {
        {"res/README-windows.txt", FileText(OSTREL_SOURCE_DIR "/res/README-windows.txt")},
        {"the text of a double click", ostrel::cli::ExplorerStartText()},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.where);
        const auto examples = Examples(source.text);
        EXPECT_GE(examples.size(), 3u) << source.text;
        for (const auto& arguments : examples) {
            std::vector<const char*> argv{"ostrel-flash"};
            std::string shown;
            for (const std::string& argument : arguments) {
                argv.push_back(argument.c_str());
                shown += " " + argument;
            }
            ostrel::cli::Options options;
            std::ostringstream out, err;
            const std::optional<int> code = ostrel::cli::ParseCommandLine(
                static_cast<int>(argv.size()), argv.data(), options, out, err);
            // Nothing: a command to run; 0: --help, which prints and ends.
            EXPECT_TRUE(!code.has_value() || *code == 0) << shown << ": " << err.str();
        }
    }
}

} // namespace
