#include "links/HidLibraryWin32.h"

#include <windows.h>

#include <string>

// Loaded by its full path in the system folder. By name alone the program's own folder and the
// current folder are searched before it, and a file called HID.DLL placed in one of them (next
// to a downloaded ostrel-update.exe, say) would run inside the tool.
void* LoadHidLibrary() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    const std::string path = std::string(folder, length) + "\\HID.DLL";
    return LoadLibraryA(path.c_str());
}
