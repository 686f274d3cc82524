#include "app/AboutDlg.h"

#include <QAbstractButton>

#include "dialog/MainDialogTemplate.h"
#include "dialog/Resource.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "ui/MainFrameIcon.h"

const DialogTemplate& CAboutDlg::Template() {
    return AboutBoxTemplate();
}

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_controls = BuildDialog(*this, AboutBoxTemplate(), LoadMainFrameIcon());
    // OK is the one command of the box, and Enter presses it wherever the focus is.
    if (auto* ok = qobject_cast<QAbstractButton*>(FindControl(m_controls, IDOK)))
        connect(ok, &QAbstractButton::clicked, this, [this] { done(IDOK); });
}

CAboutDlg::~CAboutDlg() = default;

// Escape and the close box end the box as IDCANCEL.
void CAboutDlg::reject() {
    done(IDCANCEL);
}

int CAboutDlg::DoModal() {
    return exec();
}
