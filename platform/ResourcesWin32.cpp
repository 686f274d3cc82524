#include "platform/BuiltInResources.h"

#include <windows.h>

// The executable's own resources, compiled from res/ostrel.rc.in. The lookup names no
// language, so the system takes the text under whatever language it was stored.
ResourceView FindBuiltInResource(const char* type, int number) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(number), type);
    if (found == nullptr)
        return ResourceView{};
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0)
        return ResourceView{};
    // A loaded resource stays mapped with its module for the life of the program.
    return ResourceView{static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(size)};
}
