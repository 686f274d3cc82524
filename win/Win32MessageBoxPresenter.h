#pragma once
#include <functional>
#include <string>

#include "platform/MessageBox.h"

struct HWND__;

// A presenter that shows each message box with MessageBoxW, owned by the window `owner`
// names at the time (the dialog) when it is called on that window's thread; an empty caption
// shows `defaultCaption`. The style and the answer are the system's own.
//
// While `linkOpening` answers true, a box is a link's, and shows as the links show theirs:
// without an owner, and with the system's default caption when it names none. It is
// task-modal all the same, which disables the dialog until it is answered: a dialog left
// enabled under it would take a click on Connect, and run a second Connect inside the one
// whose link is showing the box (which, when that box is answered, closes and reopens the link
// the second one opened, cutting off whatever it had started).
MessageBoxPresenter MakeWin32MessageBoxPresenter(std::string defaultCaption,
                                                 std::function<HWND__*()> owner = {},
                                                 std::function<bool()> linkOpening = {});
