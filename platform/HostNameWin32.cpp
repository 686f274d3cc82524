#include "platform/HostName.h"

#include <windows.h>

#include "platform/WideText.h"

std::string HostName() {
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(sizeof name / sizeof name[0]);
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return "";
    return Narrow(std::wstring(name, size));
}
