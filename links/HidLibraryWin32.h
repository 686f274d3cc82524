#pragma once

// The HID class library, "HID.DLL", loaded at run time by name for the device search and for
// the removal notification. Returns its module handle (an HMODULE), or null when it cannot be
// loaded. The module stays loaded for the rest of the program.
void* LoadHidLibrary();
