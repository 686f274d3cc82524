#pragma once
#include <cstddef>
#include <string_view>

// The process's standard streams, by their descriptor numbers, for the command-line tools.
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

// Sets the standard streams up before anything is written: a reader that goes away
// (`ostrel-flash write | head -1`) must not end the program half way through an update, and
// bytes go out exactly as written (no line-end translation), with terminal control sequences
// understood where the terminal needs asking.
void PrepareStandardStreams();

// The stream is an interactive terminal (a console on Windows).
bool IsTerminal(int stream);

// The process is the only one attached to its console: the system made the console window for
// this process alone and closes it the moment the process ends, as when a command-line program
// is double-clicked in Explorer. False for a console shared with the shell the program was
// started from, for no console at all, and always on POSIX, where a terminal outlives the
// programs started in it.
bool IsOwnConsole();

// Waits until a key is pressed on the process's console (on a POSIX terminal in its usual line
// mode, until a line is entered). Returns at once when there is no console input to wait on.
void WaitForKeyPress();

// The terminal's width in characters, or fallback when the stream is no terminal or does not
// say.
int TerminalColumns(int stream, int fallback);

// Writes all of text, going on after interruptions; a closed pipe or a full disk ends it
// quietly, since a report has nothing better to do than go on.
void WriteAll(int stream, std::string_view text);
