// The HID class library is the system's own, whatever else a folder the program searches holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <string>

#include "links/HidLibraryWin32.h"

namespace {

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return std::string(path, length);
}

// Windows paths compare without case.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// A library named HID.DLL in a folder of the search path (here one added with SetDllDirectory,
// searched before the system folder, as the program's own folder is) is not the one loaded.
TEST(HidLibrary, ComesFromTheSystemFolderOnly) {
    char temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string folder =
        std::string(temp) + "ostrel-planted-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    char system[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
    // Any other library of the system stands in for a planted one.
    const std::string planted = folder + "\\HID.DLL";
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\version.dll").c_str(), planted.c_str(), TRUE));
    ASSERT_TRUE(SetDllDirectoryA(folder.c_str()));

    const auto module = static_cast<HMODULE>(LoadHidLibrary());

    SetDllDirectoryA(nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "HidD_GetHidGuid"), nullptr);
    const std::string loaded = Lower(ModulePath(module));
    EXPECT_EQ(loaded.rfind(Lower(system), 0), 0u) << "loaded " << loaded;
    FreeLibrary(module);
    DeleteFileA(planted.c_str());
    RemoveDirectoryA(folder.c_str());
}
