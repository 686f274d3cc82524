#pragma once
#include <cstring>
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
inline std::optional<PostedMessage> TranslateDeviceEvent(const char* action, const char* subsystem,
                                                         const char* devnode) {
    if (action == nullptr || subsystem == nullptr || devnode == nullptr)
        return std::nullopt;
    if (std::strcmp(action, "remove") != 0 || std::strcmp(subsystem, "hidraw") != 0)
        return std::nullopt;
    const std::size_t length = std::strlen(devnode);
    if (length == 0 || length >= PostedMessage::DATA_CAPACITY)
        return std::nullopt;
    PostedMessage message;
    message.message = WM_DEVICECHANGE;
    message.wParam = DBT_DEVICEREMOVECOMPLETE;
    message.lParam = DBT_DEVTYP_DEVICEINTERFACE;
    message.SetData(reinterpret_cast<const unsigned char*>(devnode), length);
    message.data[length] = 0;
    return message;
}
