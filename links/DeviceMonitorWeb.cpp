// In the browser the page hears of devices leaving and arriving itself, from navigator.hid's
// events, and tells the session; the link registers nothing.
#include "links/DeviceMonitor.h"

std::unique_ptr<RemovalRegistration> RegisterDeviceChanges(MessageTarget* /*target*/,
                                                           DeviceChanges /*changes*/) {
    return nullptr;
}
