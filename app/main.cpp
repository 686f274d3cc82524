// ostrel-update: the window of the Ostrel firmware update tool.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/GraphicalDisplay.h"
#include "app/QuorlinApp.h"
#include "app/VersionInfo.h"

namespace {
// Answered before the window system is touched, so that it works without a display.
bool AsksForVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char* argv[]) {
    // Nothing else is read from the command line; anything else given is left to Qt's own
    // options (-platform, -display, ...) and otherwise ignored.
    if (AsksForVersion(argc, argv)) {
        const auto& v = VERSION_INFO.fileVersion;
        std::printf("%s %s (%u.%u.%u.%u)\n", VERSION_INFO.productName,
                    VERSION_INFO.productVersionText, v[0], v[1], v[2], v[3]);
        return 0;
    }
    if (!HasGraphicalDisplay(argc, argv)) {
        ReportNoGraphicalDisplay("ostrel-update");
        return 1;
    }
    QApplication app(argc, argv);
    theApp.InitInstance();
    return 0;
}
