#include "platform/HostName.h"

#include <unistd.h>

std::string HostName() {
    // A name that fills the buffer may lack its terminating zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}
