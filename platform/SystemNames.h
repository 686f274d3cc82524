#pragma once
// The desktop system's names the tool's code is written against: window messages, message-box
// styles and answers, device-change events, the window menu's Close command, the tick count and
// Sleep.
//
// A Windows build takes the system's own declarations from <windows.h> and <dbt.h>; every other
// system gets the stand-ins of platform/SystemNamesPosix.h, with the same names and values.
//
// Included by source files only, never by a header: <windows.h> defines these names as macros
// (and min, max and many more besides), so a header that brought it in would force them on
// every file that includes it, and a header that defined them itself would clash with it.
// Headers that need one of the values spell it as a number and say which name it stands for;
// the source file behind them checks the two agree.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dbt.h>
#else
#include "platform/SystemNamesPosix.h"
#endif
