#pragma once
#include <optional>

#include "links/DeviceMonitor.h"
#include "platform/MessageTarget.h"

// Turns one device event of the system's device manager into the message the window gets, or
// into nothing. Kept free of the device manager's library so that it is tested without one.
//
// The removal of a hidraw node yields WM_DEVICECHANGE with wParam DBT_DEVICEREMOVECOMPLETE,
// lParam DBT_DEVTYP_DEVICEINTERFACE and the node path ("/dev/hidraw3", the form the HID
// library names devices by) as the data, followed by a zero byte that dataLength does not
// count. With arrivals asked for, the addition of a hidraw node yields the same message with
// wParam DBT_DEVICEARRIVAL. A path that would not fit whole yields nothing: a cut path could
// only ever name some other device. Null arguments are treated as empty.
std::optional<PostedMessage> TranslateDeviceEvent(const char* action, const char* subsystem,
                                                  const char* devnode,
                                                  DeviceChanges changes = DeviceChanges::removals);

// The device-change message for an event of the given kind (DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE) about the device at `path`; nothing for a path that is empty or
// would not fit whole. Every source of the message (each system's monitor, the simulated
// devices) makes it here.
std::optional<PostedMessage> DeviceChangeMessage(uintptr_t event, const char* path);
