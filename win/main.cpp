// ostrel-update.exe: the window of the Ostrel firmware update tool on Windows.
#include "win/QuorlinAppWin32.h"

int main() {
    theApp.InitInstance();
    return 0;
}
