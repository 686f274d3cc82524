#include "app/AboutDlg.h"

#include <QAbstractButton>

#include "app/VersionInfo.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "ui/MainFrameIcon.h"
#include "dialog/Resource.h"

namespace {
using enum ControlKind;

// clang-format off
constexpr DialogItem ABOUT_BOX_ITEMS[] = {
    // id        kind           text                               x    y   cx   cy  style
    {IDC_STATIC, Icon,          "",                                11,  17, 20,  20, 0},
    {IDC_STATIC, Label,         "Pellarin v" OSTREL_VERSION_SHORT, 40,  10, 153, 8,  0},
    {IDC_STATIC, Label,         VERSION_INFO.legalCopyright,       40,  25, 201, 8,  0},
    {IDOK,       DefPushButton, "OK",                              203, 7,  50,  16, ITEM_TABSTOP},
};
// clang-format on

constexpr DialogTemplate ABOUT_BOX = {IDD_ABOUTBOX,   "About Pellarin", 260, 55, "MS Shell Dlg", 8,
                                      ABOUT_BOX_ITEMS};
} // namespace

const DialogTemplate& CAboutDlg::Template() {
    return ABOUT_BOX;
}

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_controls = BuildDialog(*this, ABOUT_BOX, LoadMainFrameIcon());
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
