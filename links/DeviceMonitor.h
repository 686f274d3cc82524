#pragma once

class MessageTarget;

// Device-removal notification for the USB HID link: while registered, the removal of a hidraw
// device is posted to the target as WM_DEVICECHANGE (wParam DBT_DEVICEREMOVECOMPLETE, lParam
// DBT_DEVTYP_DEVICEINTERFACE, the removed device's node path as the message data). Watching
// runs on a thread of its own and never blocks the caller; where no device manager runs, the
// registration succeeds and simply reports nothing.
//
// Returns false when the notification could not be set up; the link works on without it.
bool RegisterRemovalNotification(MessageTarget* target);
// Ends the registration made last; does nothing when there is none.
void UnregisterRemovalNotification();
