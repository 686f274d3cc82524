// The dialog's frame: construction, initialisation, the message map, the ways the dialog
// ends, the window menu, and the three window operations the handlers share.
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

#include <cstring>

#include "links/HidLink.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "ui/BusyWait.h"
#include "ui/DataExchange.h"
#include "ui/LogEdit.h"
#include "ui/MainDialogTemplate.h"
#include "ui/MainFrameIcon.h"
#include "ui/Resource.h"

namespace {
// The selection the log box gets after each change: an edit control's largest classic
// position, which puts the caret at the end of any shorter text.
constexpr int LOG_CARET_POSITION = 0x7FFF;
} // namespace

// Handlers are looked up in the order of the map.
const CQuorlinDlg::CommandEntry CQuorlinDlg::COMMAND_MAP[] = {
    {IDCANCEL, &CQuorlinDlg::OnBnClickedCancel},
    {IDC_CONNECT, &CQuorlinDlg::OnBnClickedConnect},
    {IDC_ERASE, &CQuorlinDlg::OnBnClickedErase},
    {IDC_LOAD_HEX_FILE, &CQuorlinDlg::OnBnClickedLoadHexFile},
    {IDC_PROGRAM, &CQuorlinDlg::OnBnClickedProgram},
    {IDC_VERIFY, &CQuorlinDlg::OnBnClickedVerify},
    {IDC_WRITE_HEX_FILE, &CQuorlinDlg::OnBnClickedWriteHexFile},
    {IDC_RUN_APPLICATION, &CQuorlinDlg::OnBnClickedRunApplication},
    {IDC_BOOTLOADER_VER, &CQuorlinDlg::OnBnClickedBootloaderVer},
    {IDC_ENABLE_SERIAL, &CQuorlinDlg::OnBnClickedEnableSerial},
    {IDC_ENABLE_USB, &CQuorlinDlg::OnBnClickedEnableUsb},
    {IDC_ENABLE_ETHERNET, &CQuorlinDlg::OnBnClickedEnableEthernet},
};

const CQuorlinDlg::MessageEntry CQuorlinDlg::MESSAGE_MAP[] = {
    {WM_LOADER_RESPONSE, &CQuorlinDlg::OnMsgLoaderResponse},
    {WM_LOADER_NO_RESPONSE, &CQuorlinDlg::OnMsgLoaderNoResponse},
    {WM_DEVICECHANGE, &CQuorlinDlg::OnMsgDeviceChange},
};

CQuorlinDlg::CQuorlinDlg(QWidget* pParent) : QDialog(pParent), m_wndTarget(this) {
    // The program's main window, not a dialog of some other window: the desktop lists it in
    // its taskbar and task switcher. A caption with the window menu's close box, no minimise
    // or maximise box, fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_hIcon = LoadMainFrameIcon();
    m_controls = BuildDialog(*this, MainDialogTemplate(), m_hIcon);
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
    // A USB device that refuses access is tried again for a while: the window keeps painting
    // meanwhile instead of freezing.
    SetHidOpenRetryWait(&WaitKeepingWindowsPainted);
}

CQuorlinDlg::~CQuorlinDlg() {
    SetHidOpenRetryWait(nullptr);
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

// ---- message map -----------------------------------------------------------------------

void CQuorlinDlg::SendCommand(int id) {
    for (const CommandEntry& entry : COMMAND_MAP) {
        if (entry.id == id) {
            (this->*entry.handler)();
            return;
        }
    }
    // IDOK has no entry: the default handling reads the controls and ends the dialog.
    if (id == IDOK)
        OnOK();
}

intptr_t CQuorlinDlg::SendMessage(const PostedMessage& message) {
    for (const MessageEntry& entry : MESSAGE_MAP) {
        if (entry.message == message.message)
            return (this->*entry.handler)(message);
    }
    return 0;
}

void CQuorlinDlg::customEvent(QEvent* event) {
    if (event->type() == CPostedMessageEvent::EventType()) {
        const PostedMessage& message = static_cast<CPostedMessageEvent*>(event)->Message();
        // A handler run now would run inside Connect (a removal would even connect again).
        if (m_bOpeningLink)
            m_deferredMessages.push_back(message);
        else
            SendMessage(message);
        return;
    }
    QDialog::customEvent(event);
}

intptr_t CQuorlinDlg::OnMsgLoaderResponse(const PostedMessage& message) {
    return OnLoaderResponse(message.wParam, message.data);
}

intptr_t CQuorlinDlg::OnMsgLoaderNoResponse(const PostedMessage& message) {
    return OnLoaderNoResponse(message.wParam, message.lParam);
}

intptr_t CQuorlinDlg::OnMsgDeviceChange(const PostedMessage& message) {
    // lParam carries the record's device type; 0 stands for a notification without record.
    if (message.lParam == 0)
        return OnDeviceChange(message.wParam, nullptr);
    DeviceChangeRecord record;
    record.deviceType = static_cast<uint32_t>(message.lParam);
    // The path may or may not be followed by a zero byte; it ends at the first one.
    const auto* path = reinterpret_cast<const char*>(message.data);
    record.devicePath.assign(path, strnlen(path, message.dataLength));
    return OnDeviceChange(message.wParam, &record);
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
    if (m_bOpeningLink) {
        m_bCloseDeferred = true;
        return;
    }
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

void CQuorlinDlg::OnBnClickedCancel() {
    if (ShowMessageBox("Confirm Exit?", "Exit", MB_YESNO | MB_ICONQUESTION) == IDYES)
        EndDialog(IDCANCEL);
}

// A value that does not read keeps the dialog open, with the focus on its control.
void CQuorlinDlg::OnOK() {
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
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

// ---- timers ------------------------------------------------------------------------------

void CQuorlinDlg::SetTimer(unsigned id, unsigned periodMs) {
    QTimer*& timer = m_timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    // Starting a running timer again restarts its period.
    timer->start(static_cast<int>(periodMs));
}

// ---- window operations -----------------------------------------------------------------

void CQuorlinDlg::AppendLog(std::string line) {
    m_strLog += line;
    m_strLog += "\r\n";
    UpdateData(false);
    m_editLog->SetCaret(LOG_CARET_POSITION);
}

void CQuorlinDlg::ClearLog() {
    m_strLog.clear();
    UpdateData(false);
    m_editLog->SetCaret(LOG_CARET_POSITION);
}

void CQuorlinDlg::EnableOperationButtons(bool enable) {
    for (QPushButton* button : {m_btnProgram, m_btnLoadHexFile, m_btnErase, m_btnVerify,
                                m_btnRunApplication, m_btnWriteHexFile, m_btnBootloaderVer})
        button->setEnabled(enable);
}
