/*
 * Filters a device event by subsystem and action, then packs the node path into a message;
 * whatever fails a test on the way comes back as an empty optional.
 */
#include "links/DeviceMonitorEvent.h"

#include <cstring>

#include "platform/SystemNames.h"

std::optional<PostedMessage> DeviceChangeMessage(uintptr_t event, const char* path) {
    if (path == nullptr)
        return std::nullopt;
    const std::size_t length = std::strlen(path);
    // The longest path let through is DATA_CAPACITY - 1 bytes, which leaves room for the zero
    // stored at data[length]: "/dev/hidraw3" has 12 characters, so its zero goes to data[12].
    if (length == 0 || length >= PostedMessage::DATA_CAPACITY)
        return std::nullopt;
    PostedMessage message;
    message.message = WM_DEVICECHANGE;
    message.wParam = event;
    message.lParam = DBT_DEVTYP_DEVICEINTERFACE;
    message.SetData(reinterpret_cast<const unsigned char*>(path), length);
    message.data[length] = 0;
    return message;
}

std::optional<PostedMessage> TranslateDeviceEvent(const char* action, const char* subsystem,
                                                  const char* devnode, DeviceChanges changes) {
    if (action == nullptr || subsystem == nullptr || std::strcmp(subsystem, "hidraw") != 0)
        return std::nullopt;
    if (std::strcmp(action, "remove") == 0)
        return DeviceChangeMessage(DBT_DEVICEREMOVECOMPLETE, devnode);
    // With DeviceChanges::removals an "add" falls through to the empty result, as "change" does.
    if (std::strcmp(action, "add") == 0 && changes == DeviceChanges::arrivalsAndRemovals)
        return DeviceChangeMessage(DBT_DEVICEARRIVAL, devnode);
    return std::nullopt;
}
