// Walks the configuration manager's device tree from a device's node to its USB device.
#include "links/UsbNodeWin32.h"

#include <windows.h>

#include <cfgmgr32.h>

#include <cstring>

namespace {
// A device's location paths: a few strings of a hundred characters or so each.
constexpr ULONG LOCATION_BUFFER_SIZE = 1024;
} // namespace

bool FindUsbDeviceNode(unsigned long node, unsigned long& usbDevice, std::string& deviceId) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    for (DEVINST current = node;;) {
        if (CM_Get_Device_IDA(current, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
            return false;
        id[MAX_DEVICE_ID_LEN] = 0;
        if (std::strncmp(id, "USB\\", 4) == 0 && std::strstr(id, "&MI_") == nullptr) {
            usbDevice = current;
            deviceId = id;
            return true;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, current, 0) != CR_SUCCESS)
            return false;
        current = parent;
    }
}

std::string UsbNodeLocation(unsigned long usbDevice) {
    for (const ULONG property : {CM_DRP_LOCATION_PATHS, CM_DRP_LOCATION_INFORMATION}) {
        char buffer[LOCATION_BUFFER_SIZE + 2] = {};
        ULONG length = LOCATION_BUFFER_SIZE;
        if (CM_Get_DevNode_Registry_PropertyA(usbDevice, property, nullptr, buffer, &length, 0) ==
                CR_SUCCESS &&
            buffer[0] != 0)
            return buffer; // the first string of a list, the whole of a single one
    }
    return "";
}
