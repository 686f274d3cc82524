#pragma once

// The program's version block: what a file manager or package shows about the executable.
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
    {1, 0, 0, 1},
    {1, 0, 0, 1},
    "Ostrel",
    "Ostrel Firmware Update Tool",
    "1.0",
    "OstrelUpdateTool",
    "Copyright (C) Ostrel. All rights reserved.",
    "ostrel-update",
    "Ostrel Firmware Update Tool Version",
    "1.0",
};
