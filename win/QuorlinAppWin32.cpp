#include "win/QuorlinAppWin32.h"

#include "platform/MessageBox.h"
#include "win/QuorlinDlgWin32.h"
#include "win/Win32MessageBoxPresenter.h"

CQuorlinApp theApp;

namespace {
// The caption of a message box that names none: the version block's file description.
constexpr const char* DEFAULT_CAPTION = "Ostrel Firmware Update Tool";
} // namespace

MessageBoxPresenter MakeDialogMessageBoxPresenter(const CQuorlinDlg& dlg) {
    return MakeWin32MessageBoxPresenter(
        DEFAULT_CAPTION, [&dlg] { return dlg.GetHwnd(); }, [&dlg] { return dlg.IsOpeningLink(); });
}

bool CQuorlinApp::InitInstance() {
    SetMessageBoxPresenter(MakeWin32MessageBoxPresenter(DEFAULT_CAPTION));
    {
        CQuorlinDlg dlg;
        SetMessageBoxPresenter(MakeDialogMessageBoxPresenter(dlg));
        // How the dialog ended does not matter: the program ends the same way.
        dlg.DoModal();
        SetMessageBoxPresenter(MakeWin32MessageBoxPresenter(DEFAULT_CAPTION));
        // The dialog goes here, and with it the engine: a worker still running is stopped
        // (the engine's fixed stop time) and the links release what they hold.
    }
    return false;
}
