/*
 * Passes one device event through checks on action, subsystem and path length, and builds a
 * message only when all of them hold.
 */
#include "links/DeviceMonitorEvent.h"

#include <cstring>

#include "platform/SystemNames.h"

std::optional<PostedMessage> TranslateDeviceEvent(const char* action, const char* subsystem,
                                                  const char* devnode) {
    if (action == nullptr || subsystem == nullptr || devnode == nullptr)
        return std::nullopt;
    if (std::strcmp(action, "remove") != 0 || std::strcmp(subsystem, "hidraw") != 0)
        return std::nullopt;
    const std::size_t length = std::strlen(devnode);
    // Equality is refused too, because the zero written at data[length] needs a byte: the longest
    // path accepted is DATA_CAPACITY - 1 bytes.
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
