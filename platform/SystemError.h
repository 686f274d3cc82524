#pragma once
#include <string>

// The system's own text for an error code (errno here, GetLastError on Windows), as one line
// without a closing full stop; "system error N" when the system has none.
std::string SystemErrorText(int error);
