#pragma once
#include <optional>

#include "platform/MessageTarget.h"

// Turns one device event of the system's device manager into the message the window gets, or
// into nothing. Kept free of the device manager's library so that it is tested without one.
//
// Only the removal of a hidraw node yields a message: WM_DEVICECHANGE with wParam
// DBT_DEVICEREMOVECOMPLETE, lParam DBT_DEVTYP_DEVICEINTERFACE and the node path ("/dev/hidraw3",
// the form the HID library names devices by) as the data, followed by a zero byte that
// dataLength does not count. A path that would not fit whole yields nothing: a cut path could
// only ever name some other device. Null arguments are treated as empty.
std::optional<PostedMessage> TranslateDeviceEvent(const char* action, const char* subsystem,
                                                  const char* devnode);
