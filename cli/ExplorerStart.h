#pragma once
#include <optional>
#include <string>

namespace ostrel::cli {

// A double click in Explorer starts ostrel-flash with no arguments in a console window made
// for it alone, which closes the moment the program ends: the usage error would flash past
// unread. Such a start gets this text instead: that the program is a command-line tool, how to
// open a shell in its folder and what to type there.
std::string ExplorerStartText();

// For a run with no arguments (argc 1) in a console of its own (ownConsole, from IsOwnConsole):
// writes the text on stream, waits for a key so that the window stays open to be read, and
// returns the exit code of a run without a command. Nothing for every other start, which goes
// on as usual.
std::optional<int> ExplainExplorerStart(int argc, bool ownConsole, int stream);

} // namespace ostrel::cli
