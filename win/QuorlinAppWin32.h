#pragma once

#include "platform/MessageBox.h"

class CQuorlinDlg;

// The application object of the Windows program: runs the main dialog and ends the program
// when it closes.
class CQuorlinApp {
public:
    // Runs the dialog modally; returns false, so that the program ends after it.
    bool InitInstance();
};

extern CQuorlinApp theApp;

// How the program shows message boxes while `dlg` is there: owned by the dialog, with the
// program's name for a caption that is empty, but the box of a link that Connect opens as the
// links show theirs (see MakeWin32MessageBoxPresenter).
MessageBoxPresenter MakeDialogMessageBoxPresenter(const CQuorlinDlg& dlg);
