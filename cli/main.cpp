// ostrel-flash: parses the command line, runs the command, reports, exits with its code.
#include <iostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ExplorerStart.h"
#include "cli/Reporter.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"

int main(int argc, char** argv) {
    using namespace ostrel::cli;
    // A reader that goes away (`ostrel-flash write | head -1`) must not kill an update half
    // way: writes to it then fail quietly and the device is still programmed and verified.
    PrepareStandardStreams();
    if (const std::optional<int> code = ExplainExplorerStart(argc, IsOwnConsole(), STANDARD_OUTPUT))
        return *code;
    // Ctrl-C mid-write must not leave a device erased without a word: the command stops its
    // worker, says where the device was left and what to run next.
    CatchInterrupts();
    Options options;
    if (const std::optional<int> code = ParseCommandLine(argc, argv, options, std::cout, std::cerr))
        return *code;
    Reporter reporter(Reporter::Settings{STANDARD_OUTPUT, STANDARD_ERROR, options.json,
                                         options.quiet, options.trace});
    return RunCommand(options, reporter);
}
