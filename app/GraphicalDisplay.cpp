/*
 * Decides from environment variables and the raw argument list alone, so it can run before any Qt
 * application object exists.
 */
#include "app/GraphicalDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value != nullptr && value[0] != '\0';
}

// Qt takes its own options with one dash or two.
bool ChoosesPlatform(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        // Skipping one dash folds both spellings into one: "--platform" is compared as
        // "-platform", while "-platform" stays as it is.
        if (std::strncmp(option, "--", 2) == 0)
            ++option;
        if (std::strcmp(option, "-platform") == 0 || std::strcmp(option, "-display") == 0)
            return true;
    }
    return false;
}

} // namespace

bool HasGraphicalDisplay(int argc, char* argv[]) {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM") ||
           ChoosesPlatform(argc, argv);
}

void ReportNoGraphicalDisplay(const char* program) {
    std::fprintf(stderr,
                 "%s needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set: "
                 "start it in a desktop session (over SSH, with ssh -X), or update the device "
                 "with ostrel-flash\n",
                 program);
}
