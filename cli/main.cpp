// ostrel-flash: parses the command line, runs the command, reports, exits with its code.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Reporter.h"

int main(int argc, char** argv) {
    using namespace ostrel::cli;
    // A reader that goes away (`ostrel-flash write | head -1`) must not kill an update half
    // way: writes to it then fail quietly and the device is still programmed and verified.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (const std::optional<int> code = ParseCommandLine(argc, argv, options, std::cout, std::cerr))
        return *code;
    Reporter reporter(Reporter::Settings{STDOUT_FILENO, STDERR_FILENO, options.json, options.quiet,
                                         options.trace});
    return RunCommand(options, reporter);
}
