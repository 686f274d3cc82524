#pragma once
#include <QString>

class QWidget;

#include "platform/MessageBox.h"

// A presenter that shows each message box as a modal QMessageBox over the active window, or
// over `owner` (when given and still there) while none of the program's windows is active:
// the error icon for MB_ICONERROR, the question mark for MB_ICONQUESTION, Yes and No for
// MB_YESNO (answering IDYES or IDNO), OK otherwise. An empty caption shows `defaultCaption`.
// Called from a thread other than the window thread it cannot show a box: the message goes
// to standard error and the answer is No or OK.
MessageBoxPresenter MakeQtMessageBoxPresenter(const QString& defaultCaption,
                                              QWidget* owner = nullptr);
