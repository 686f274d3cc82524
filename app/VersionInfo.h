#pragma once
#include "dialog/DialogTexts.h"

// The program's version block: what a file manager or package shows about the executable. The
// numbers come from the project's version (OSTREL_VERSION*, set by the build).
struct VersionInfo {
    unsigned fileVersion[4];
    unsigned productVersion[4];
    const char* companyName;
    const char* fileDescription;
    const char* fileVersionText;
    const char* internalName;
    const char* legalCopyright;
    const char* originalFilename;
    const char* productName;
    const char* productVersionText;
};

inline constexpr VersionInfo VERSION_INFO = {
    {OSTREL_VERSION_MAJOR, OSTREL_VERSION_MINOR, OSTREL_VERSION_PATCH, OSTREL_VERSION_TWEAK},
    {OSTREL_VERSION_MAJOR, OSTREL_VERSION_MINOR, OSTREL_VERSION_PATCH, OSTREL_VERSION_TWEAK},
    "Ostrel",
    "Ostrel Firmware Update Tool",
    OSTREL_VERSION_SHORT,
    "OstrelUpdateTool",
    ABOUT_BOX_COPYRIGHT,
    "ostrel-update",
    "Ostrel Firmware Update Tool Version",
    OSTREL_VERSION_SHORT,
};
