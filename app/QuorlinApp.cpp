#include "app/QuorlinApp.h"

#include <QCoreApplication>

#include "app/AboutDlg.h"
#include "app/VersionInfo.h"
#include "platform/MessageBox.h"
#include "ui/QtMessageBoxPresenter.h"
#include "ui/QuorlinDlg.h"

CQuorlinApp theApp;

CQuorlinApp::CQuorlinApp() = default;

CQuorlinApp::~CQuorlinApp() = default;

bool CQuorlinApp::InitInstance() {
    // The application's name stays the executable's, as Qt takes it; the version is the
    // version block's.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(VERSION_INFO.productVersionText));
    SetMessageBoxPresenter(
        MakeQtMessageBoxPresenter(QString::fromLatin1(VERSION_INFO.fileDescription)));
    SetRegistryKey("Local AppWizard-Generated Applications");

    {
        CQuorlinDlg dlg;
        dlg.SetAboutBoxRunner([] {
            CAboutDlg about;
            about.DoModal();
        });
        // How the dialog ended does not matter: the program ends the same way.
        dlg.DoModal();
        // The dialog goes here, and with it the engine: a worker still running is stopped
        // (the engine's fixed stop time) and the links release what they hold.
    }
    // Message boxes after this point have no window to sit on.
    SetMessageBoxPresenter(nullptr);
    return false;
}
