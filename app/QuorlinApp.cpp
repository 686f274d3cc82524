#include "app/QuorlinApp.h"

#include <QGuiApplication>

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
    // The desktop entry that describes the program: desktops match its window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel-update"));
    const QString caption = QString::fromLatin1(VERSION_INFO.fileDescription);
    SetMessageBoxPresenter(MakeQtMessageBoxPresenter(caption));
    SetRegistryKey("Local AppWizard-Generated Applications");

    {
        CQuorlinDlg dlg(nullptr, m_services);
        // Message boxes sit on the main window even while another program is active.
        SetMessageBoxPresenter(MakeQtMessageBoxPresenter(caption, &dlg));
        dlg.SetAboutBoxRunner([&dlg] {
            CAboutDlg about(&dlg);
            about.DoModal();
        });
        // How the dialog ended does not matter: the program ends the same way.
        dlg.DoModal();
        SetMessageBoxPresenter(MakeQtMessageBoxPresenter(caption));
        // The dialog goes here, and with it the engine: a worker still running is stopped
        // (the engine's fixed stop time) and the links release what they hold.
    }
    // Message boxes after this point have no window to sit on.
    SetMessageBoxPresenter(nullptr);
    return false;
}
