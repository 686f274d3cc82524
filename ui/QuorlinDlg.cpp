// The Qt window's frame: construction, initialisation, the events that become commands and
// messages of the dialog logic, the ways the dialog ends, and the window menu.
#include "ui/QuorlinDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "dialog/MainDialogTemplate.h"
#include "dialog/Resource.h"
#include "platform/SystemNames.h"
#include "ui/BusyWait.h"
#include "ui/MainFrameIcon.h"

namespace {
// A USB device that refuses access is tried again for a while: the window keeps painting
// meanwhile instead of freezing.
EngineServices WithPaintingWait(EngineServices services) {
    services.openRetryWait = &WaitKeepingWindowsPainted;
    return services;
}
} // namespace

CQuorlinDlg::CQuorlinDlg(QWidget* pParent, EngineServices services)
    : QDialog(pParent), CQtWindowHandle(this),
      CQuorlinDlgLogic(static_cast<DialogWindow&>(*this), WithPaintingWait(std::move(services))) {
    // The program's main window, not a dialog of some other window: the desktop lists it in
    // its taskbar and task switcher. A caption with the window menu's close box, no minimise
    // or maximise box, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_hIcon = LoadMainFrameIcon();
    m_controls = BuildDialog(*this, MainDialogTemplate(), m_hIcon);
    BindControls();
    for (const DialogControl& control : m_controls) {
        auto* button = qobject_cast<QAbstractButton*>(control.widget);
        if (button == nullptr || control.id == IDC_STATIC)
            continue;
        const int id = control.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { SendCommand(id); });
    }
    // Linux desktops give a program no window menu of its own; this one opens from a right
    // click on the dialog's background and carries the same commands.
    m_pSysMenu = new QMenu(this);
    m_pSysMenu->addAction(QStringLiteral("&Close\tAlt+F4"))->setData(SC_CLOSE);
    connect(m_pSysMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt(), 0); });
    // Alt+Space drops the menu from the top left corner of the window, as a window menu
    // does; where the desktop keeps that key for its own window menu, it never arrives here.
    auto* windowMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(windowMenuKey, &QShortcut::activated, this,
            [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

CQuorlinDlg::~CQuorlinDlg() {
    // From here on whatever still posts to the window (the worker until the engine stops it,
    // the removal monitor until the link goes) posts into nothing.
    m_wndTarget.Disable();
}

int CQuorlinDlg::DoModal() {
    if (!m_bInitialized)
        OnInitDialog();
    // A loop of its own rather than a modal one: a modal window would block the program's
    // other windows and is announced to the desktop as a dialog of a hidden one, which
    // taskbars leave out. The About box and the message boxes are modal to this window.
    show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    if (isVisible())
        loop.exec();
    return result();
}

void CQuorlinDlg::Create() {
    if (!m_bInitialized)
        OnInitDialog();
    show();
}

bool CQuorlinDlg::OnInitDialog() {
    m_bInitialized = true;
    UpdateData(false);

    if (QMenu* pSysMenu = GetSystemMenu()) {
        const std::string aboutMenu = LoadResourceString(IDS_ABOUTBOX);
        if (!aboutMenu.empty()) {
            pSysMenu->addSeparator();
            pSysMenu->addAction(QString::fromLocal8Bit(aboutMenu.c_str()))->setData(IDM_ABOUTBOX);
        }
    }
    // One icon carries both sizes: the desktop picks the large one for the task switcher and
    // the small one for the caption.
    setWindowIcon(m_hIcon);

    InitControls();
    m_btnConnect->setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- posted messages -------------------------------------------------------------------

void CQuorlinDlg::customEvent(QEvent* event) {
    if (event->type() == CPostedMessageEvent::EventType()) {
        OnPostedMessage(static_cast<CPostedMessageEvent*>(event)->Message());
        return;
    }
    QDialog::customEvent(event);
}

// ---- the ways the dialog ends ----------------------------------------------------------

// Escape asks, as the close box does; Enter on anything but a push button (which takes it
// itself) is the OK command, which ends the dialog without asking: the log box is the one
// control most users click into.
void CQuorlinDlg::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 asks for the focused control's menu, as the Menu key does; a control without
    // one (a button) passes it on to the window, which shows the window menu.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QWidget* target = focusWidget() != nullptr ? focusWidget() : this;
        const QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos),
                                  event->modifiers());
        QApplication::sendEvent(target, &request);
        return;
    }
    if (event->matches(QKeySequence::Cancel)) {
        SendCommand(IDCANCEL);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool plain = modifiers == Qt::NoModifier ||
                       (modifiers == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        SendCommand(IDOK);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The close box and Alt+F4 arrive here: they ask too. Only EndDialog lets the window close.
void CQuorlinDlg::closeEvent(QCloseEvent* event) {
    if (m_bEnding || !isVisible()) {
        event->accept();
        return;
    }
    event->ignore();
    // Asked once the link is open, as a window that had been busy would ask.
    if (DeferCloseWhileOpening())
        return;
    SendCommand(IDCANCEL);
}

void CQuorlinDlg::accept() {
    SendCommand(IDOK);
}

void CQuorlinDlg::reject() {
    SendCommand(IDCANCEL);
}

void CQuorlinDlg::EndDialog(int result) {
    m_bEnding = true;
    QDialog::done(result);
    m_bEnding = false;
}

// ---- window menu -----------------------------------------------------------------------

void CQuorlinDlg::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard (the Menu key, Shift+F10) the request reaches the window only when the
    // focused control has no menu of its own.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ShowSystemMenu(event->globalPos());
        return;
    }
    // The background, and the labels and frames drawn on it; the controls keep their own.
    QWidget* child = childAt(event->pos());
    if (child != nullptr && qobject_cast<QLabel*>(child) == nullptr &&
        qobject_cast<QGroupBox*>(child) == nullptr) {
        event->ignore();
        return;
    }
    ShowSystemMenu(event->globalPos());
}

void CQuorlinDlg::ShowSystemMenu(const QPoint& globalPos) {
    m_pSysMenu->exec(globalPos);
}

void CQuorlinDlg::OnSysCommand(unsigned nID, intptr_t /*lParam*/) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        if (m_aboutBoxRunner)
            m_aboutBoxRunner();
        return;
    }
    if ((nID & 0xFFF0) == SC_CLOSE)
        close();
}

// Minimised windows and the icon shown while one is dragged are the desktop's business on
// Linux: the window icon set in OnInitDialog is all it needs.
