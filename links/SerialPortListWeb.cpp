// A page reaches no serial port (the browser's serial API is another matter, not used here).
#include "links/SerialPortList.h"

std::vector<SerialPortInfo> SystemSerialPorts() {
    return {};
}
