#pragma once
#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialog/DialogWindow.h"
#include "dialog/QuorlinDlgLogic.h"
#include "ui/DialogBuilder.h"
#include "ui/WindowMessageTarget.h"

class CIpAddressCtrl;
class CLogEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QTimer;

// The window's handle, a base of its own so that it is built before the dialog logic and its
// engine and goes after them: it outlives every thread the engine and its links run.
struct CQtWindowHandle {
    explicit CQtWindowHandle(QObject* receiver) : m_wndTarget(receiver) {}
    CWindowMessageTarget m_wndTarget;
};

// The main window on Qt: Connect, Load Hex File and Write Hex File, the progress bar, the log
// box, and the hidden controls for the single operations and the link settings, built from
// the main dialog template. What the window does is the dialog logic's (CQuorlinDlgLogic);
// this class creates the controls, carries their clicks, the timer's ticks and the posted
// messages to the logic, and does the window operations the logic asks for on its widgets.
//
// Members and handlers are public: the tests drive the window through them as the message map
// does.
class CQuorlinDlg : public QDialog,
                    private CQtWindowHandle,
                    private DialogWindow,
                    public CQuorlinDlgLogic {
    Q_OBJECT
public:
    // The engine's services as given, with the wait between tries at a refused USB device set
    // to one that keeps the windows painting.
    explicit CQuorlinDlg(QWidget* pParent = nullptr, EngineServices services = {});
    ~CQuorlinDlg() override;

    // Initialises the dialog, shows it and runs its own loop until it ends; returns IDOK or
    // IDCANCEL. The window is an ordinary top-level application window: it blocks no other
    // window, and the desktop gives it a taskbar button of its own.
    int DoModal();
    // Initialises the dialog and shows it without a loop of its own (tests, screenshots).
    void Create();

    // What opens the About box (the application's, which lives with the application);
    // without one the About command does nothing.
    void SetAboutBoxRunner(std::function<void()> runner) { m_aboutBoxRunner = std::move(runner); }

    // The window's handle for the engine and the removal monitor.
    MessageTarget* GetSafeHwnd() override { return &m_wndTarget; }
    QWidget* GetDlgItem(int id) const { return FindControl(m_controls, id); }
    // Every control in template order, the hidden and the static ones included.
    const std::vector<DialogControl>& Controls() const { return m_controls; }
    // The window menu (shown by a right click on the dialog's background, and from the
    // keyboard by the Menu key, Shift+F10 and Alt+Space).
    QMenu* GetSystemMenu() const { return m_pSysMenu; }

    virtual bool OnInitDialog();
    void OnSysCommand(unsigned nID, intptr_t lParam);

    QIcon m_hIcon;
    QComboBox* m_comboComPort = nullptr;
    QComboBox* m_comboBaudRate = nullptr;
    QPushButton* m_btnProgram = nullptr;
    QPushButton* m_btnLoadHexFile = nullptr;
    QPushButton* m_btnErase = nullptr;
    QPushButton* m_btnVerify = nullptr;
    QPushButton* m_btnRunApplication = nullptr;
    CLogEdit* m_editLog = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnWriteHexFile = nullptr;
    QPushButton* m_btnBootloaderVer = nullptr;
    QCheckBox* m_chkEnableSerial = nullptr;
    QCheckBox* m_chkEnableUsb = nullptr;
    QLineEdit* m_editVid = nullptr;
    QLineEdit* m_editPid = nullptr;
    QCheckBox* m_chkEnableEthernet = nullptr;
    CIpAddressCtrl* m_ctrlIpAddress = nullptr;
    QLineEdit* m_editUdpPort = nullptr;

protected:
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Qt's own ways of ending a dialog arrive as the commands they stand for.
    void accept() override;
    void reject() override;

private:
    // Points the control members at their widgets.
    void BindControls();
    void ShowSystemMenu(const QPoint& globalPos);

    // The window operations of the dialog logic, on the widgets (ui/QuorlinDlgWindow.cpp).
    std::string GetItemText(int id) const override;
    void SetItemText(int id, const std::string& text) override;
    void EnableItem(int id, bool enable) override;
    int GetCheck(int id) const override;
    void SetCheck(int id, int state) override;
    void InsertComboString(int id, int index, const std::string& text) override;
    int GetComboSelection(int id) const override;
    void SetComboSelection(int id, int index) override;
    uint32_t GetIpAddress(int id) const override;
    void SetIpAddress(int id, uint32_t address) override;
    void SetProgress(int id, int maximum, int position) override;
    void SetEditCaret(int id, int position) override;
    void FocusItem(int id) override;
    void SetTimer(unsigned id, unsigned periodMs) override;
    void PostCommand(int id) override;
    void EndDialog(int result) override;

    std::vector<DialogControl> m_controls;
    QMenu* m_pSysMenu = nullptr;
    std::map<unsigned, QTimer*> m_timers;
    std::function<void()> m_aboutBoxRunner;
    bool m_bInitialized = false;
    bool m_bEnding = false;
};
