#include "cli/ExplorerStart.h"

#include "cli/Commands.h"
#include "links/SerialPortList.h"
#include "platform/Console.h"

namespace ostrel::cli {

std::string ExplorerStartText() {
    // PowerShell runs a program from the current folder only when told so with .\, and the
    // Command Prompt takes the same form, so the examples work in either.
    const std::string examples[][2] = {
        {".\\ostrel-flash --help", "every command and option"},
        {".\\ostrel-flash write", "update the device over USB"},
        {".\\ostrel-flash --serial " + std::string(SerialPortExample()) + " write",
         "the same over a serial port"},
    };
    // Lines shorter than the 80 columns of the console window Windows opens by default.
    std::string text =
        "ostrel-flash is a command-line tool: it runs in a Command Prompt or PowerShell,\n"
        "with a command that says what to do. Started on its own, it has nothing to do.\n"
        "\n"
        "To use it, open a Command Prompt or PowerShell in this folder: in Explorer,\n"
        "type cmd in the address bar and press Enter, or Shift + right-click an empty\n"
        "spot of the folder and choose \"Open PowerShell window here\" (on Windows 11:\n"
        "\"Open in Terminal\"). Then run, for example:\n"
        "\n";
    for (const auto& [command, what] : examples) {
        std::string line = "  " + command;
        line.resize(40, ' ');
        text += line + what + "\n";
    }
    text += "\n"
            "For the window, start ostrel-update.exe instead.\n"
            "\n"
            "Press any key to close this window.\n";
    return text;
}

std::optional<int> ExplainExplorerStart(int argc, bool ownConsole, int stream) {
    if (argc != 1 || !ownConsole)
        return std::nullopt;
    WriteAll(stream, ExplorerStartText());
    WaitForKeyPress();
    return EXIT_BAD_INPUT;
}

} // namespace ostrel::cli
