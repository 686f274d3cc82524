#pragma once
#include <functional>
#include <string>

#include "platform/MessageBox.h"

struct HWND__;

// A presenter that shows each message box with MessageBoxW, owned by the window `owner`
// names at the time (the dialog) when it is called on that window's thread; an empty caption
// shows `defaultCaption`. The style and the answer are the system's own.
MessageBoxPresenter MakeWin32MessageBoxPresenter(std::string defaultCaption,
                                                 std::function<HWND__*()> owner = {});
