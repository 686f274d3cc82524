#pragma once

// Qt ends a window program with an abort (status 134) when it finds no display to connect to.
// A program asks this first and, without a display, says so on one line and exits 1.
//
// A display is there for Qt when DISPLAY or WAYLAND_DISPLAY is set and not empty, or when the
// user has chosen a platform of their own (QT_QPA_PLATFORM, or Qt's -platform and -display
// options): then Qt is left to connect, and to say what went wrong if it cannot.
bool HasGraphicalDisplay(int argc, char* argv[]);

// Writes the one line that says the program needs a graphical display to standard error.
void ReportNoGraphicalDisplay(const char* program);
