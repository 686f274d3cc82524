// Tells the Wine runner (cmake/wine-run.in) that this program itself has started: Wine loaded
// it and its static initialisation ran. The runner names the file in OSTREL_WINE_START_MARK;
// a run that ends without it never reached the program, and only such a run is started again.
#include <cstdio>
#include <cstdlib>

namespace {
struct WineStartMark {
    WineStartMark() {
        const char* path = std::getenv("OSTREL_WINE_START_MARK");
        if (path == nullptr || *path == 0)
            return;
        if (std::FILE* file = std::fopen(path, "w"))
            std::fclose(file);
    }
};
const WineStartMark g_mark;
} // namespace
