#pragma once
#include <memory>
#include <string>

class MessageTarget;

// Device-change notification for the USB HID link: while registered, the removal of a hidraw
// device is posted to the target as WM_DEVICECHANGE (wParam DBT_DEVICEREMOVECOMPLETE, lParam
// DBT_DEVTYP_DEVICEINTERFACE, the removed device's node path as the message data). Watching
// runs on a thread of its own and never blocks the caller; where no device manager runs, the
// registration succeeds and simply reports nothing.
//
// Each registration is its own: several links, each with its own device and target, can be
// registered at once. Destroying the registration ends it and waits for its watching thread.
class RemovalRegistration {
public:
    virtual ~RemovalRegistration() = default;
};
// The same registration, for one that reports arrivals as well.
using DeviceChangeRegistration = RemovalRegistration;

// Which changes a registration posts. An open link only needs to hear that its device went;
// a watch for new devices hears of arrivals too, as WM_DEVICECHANGE with wParam
// DBT_DEVICEARRIVAL and the new device's path in the same form.
enum class DeviceChanges { removals, arrivalsAndRemovals };

// Null when the notification could not be set up; the link works on without it.
std::unique_ptr<RemovalRegistration> RegisterDeviceChanges(MessageTarget* target,
                                                           DeviceChanges changes);

inline std::unique_ptr<RemovalRegistration> RegisterRemovalNotification(MessageTarget* target) {
    return RegisterDeviceChanges(target, DeviceChanges::removals);
}

// The removal registration of an open device, watching one of its file handles as well
// (Windows: a DBT_DEVTYP_HANDLE registration of `deviceHandle`, a HANDLE). When the system asks
// whether the device may go (the user disables it or updates its driver), the device's removal
// is posted as above, with `path`, and the answer waits a bounded time for the registration to
// end, which the link does once it has closed its handles: the system then goes ahead instead of
// refusing or asking for a restart. Where there are no such requests (Linux), the same as
// RegisterRemovalNotification.
std::unique_ptr<RemovalRegistration>
RegisterDeviceRemoval(MessageTarget* target, void* deviceHandle, const std::string& path);
