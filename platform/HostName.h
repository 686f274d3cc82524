#pragma once
#include <string>

// The name of the machine the program runs on, as the system gives it (the host name on Linux,
// the computer's DNS host name on Windows); empty if the system gives none.
std::string HostName();
