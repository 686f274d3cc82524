#pragma once
#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/LoaderEngine.h"
#include "ui/DialogTemplate.h"
#include "ui/WindowMessageTarget.h"

struct LoaderRequest;
class CDataExchange;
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

// The record of a device-change notification: the device type, and for a device interface
// the path of the device.
struct DeviceChangeRecord {
    uint32_t deviceType = 0;
    std::string devicePath;
};

// The main window: Connect, Load Hex File and Write Hex File, the progress bar, the log box,
// and the hidden controls for the single operations and the link settings. Every handler runs
// on the window thread; the engine's worker reaches the window only through messages posted
// to GetSafeHwnd().
//
// Members and handlers are public: the tests drive the window through them as the message map
// does.
class CQuorlinDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQuorlinDlg(QWidget* pParent = nullptr);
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
    MessageTarget* GetSafeHwnd() { return &m_wndTarget; }
    QWidget* GetDlgItem(int id) const { return FindControl(m_controls, id); }
    // Every control in template order, the hidden and the static ones included.
    const std::vector<DialogControl>& Controls() const { return m_controls; }
    // The window menu (shown by a right click on the dialog's background, and from the
    // keyboard by the Menu key, Shift+F10 and Alt+Space).
    QMenu* GetSystemMenu() const { return m_pSysMenu; }

    // Copies the members to the controls (false) or the controls to the members (true);
    // false when a control's value did not read.
    bool UpdateData(bool bSaveAndValidate = true);
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual bool OnInitDialog();

    // A command from a control (its click) or from the keyboard (IDOK, IDCANCEL), dispatched
    // through the message map.
    void SendCommand(int id);
    // A message posted to the window, dispatched through the message map.
    intptr_t SendMessage(const PostedMessage& message);

    // Window operations shared by the handlers.
    void AppendLog(std::string line);
    void ClearLog();
    void EnableOperationButtons(bool enable);

    // Connection control.
    void InitControls();
    void OnBnClickedEnableSerial();
    void OnBnClickedEnableUsb();
    void OnBnClickedEnableEthernet();
    void OnBnClickedConnect();
    int OnDeviceChange(uintptr_t nEventType, const DeviceChangeRecord* record);

    // Operations, log and progress. `data` holds at least the two first data bytes of the
    // response (the message's copy, zero beyond what the device sent).
    void OnBnClickedLoadHexFile();
    void OnBnClickedWriteHexFile();
    void OnBnClickedErase();
    void OnBnClickedProgram();
    void OnBnClickedVerify();
    void OnBnClickedBootloaderVer();
    void OnBnClickedRunApplication();
    intptr_t OnLoaderResponse(uintptr_t wParam, const uint8_t* data);
    intptr_t OnLoaderNoResponse(uintptr_t wParam, intptr_t lParam);
    void OnTimer(uintptr_t nIDEvent);

    // Application frame.
    void OnSysCommand(unsigned nID, intptr_t lParam);
    void OnBnClickedCancel();
    void OnOK();

    // The window's handle, first so that it outlives the engine and every thread the engine
    // and its links run; the destructor disables it before anything else goes.
    CWindowMessageTarget m_wndTarget;

    QIcon m_hIcon;
    CLoaderEngine m_engine;
    uint8_t m_bAutoSequence = 0;
    uint8_t m_bConnected = 0;
    int32_t m_nLinkType = 0;
    QComboBox* m_comboComPort = nullptr;
    QComboBox* m_comboBaudRate = nullptr;
    QPushButton* m_btnProgram = nullptr;
    QPushButton* m_btnLoadHexFile = nullptr;
    QPushButton* m_btnErase = nullptr;
    QPushButton* m_btnVerify = nullptr;
    QPushButton* m_btnRunApplication = nullptr;
    CLogEdit* m_editLog = nullptr;
    std::string m_strLog;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnWriteHexFile = nullptr;
    QPushButton* m_btnBootloaderVer = nullptr;
    int32_t m_bEnableSerial = 0;
    int32_t m_bEnableUsb = 0;
    QCheckBox* m_chkEnableSerial = nullptr;
    QCheckBox* m_chkEnableUsb = nullptr;
    QLineEdit* m_editVid = nullptr;
    QLineEdit* m_editPid = nullptr;
    std::string m_strVid;
    std::string m_strPid;
    QCheckBox* m_chkEnableEthernet = nullptr;
    int32_t m_bEnableEthernet = 0;
    uint32_t m_dwIpAddress = 0;
    uint32_t m_nUdpPort = 0;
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
    void EndDialog(int result);
    void ShowSystemMenu(const QPoint& globalPos);
    void OpenLink(int portIndex, int baudIndex, uint32_t vendorId, uint32_t productId,
                  uint16_t udpPort, uint32_t address);
    void SetTimer(unsigned id, unsigned periodMs);
    void SelectLink(int row);
    void OnVersionResponse(const uint8_t* data);
    void RunRequestButton(int id);
    // Stages a request of the update with its tries and time-out; the result is not looked at.
    void Stage(const LoaderRequest& request);

    // Message-map adapters from a posted message to its handler's parameters.
    intptr_t OnMsgLoaderResponse(const PostedMessage& message);
    intptr_t OnMsgLoaderNoResponse(const PostedMessage& message);
    intptr_t OnMsgDeviceChange(const PostedMessage& message);

    struct CommandEntry {
        int id;
        void (CQuorlinDlg::*handler)();
    };
    struct MessageEntry {
        uint32_t message;
        intptr_t (CQuorlinDlg::*handler)(const PostedMessage&);
    };
    static const CommandEntry COMMAND_MAP[];
    static const MessageEntry MESSAGE_MAP[];

    std::vector<DialogControl> m_controls;
    QMenu* m_pSysMenu = nullptr;
    std::map<unsigned, QTimer*> m_timers;
    std::function<void()> m_aboutBoxRunner;
    bool m_bInitialized = false;
    bool m_bEnding = false;
    // While a link opens (a USB device that refuses access is tried again for a while, with
    // the window painting meanwhile), posted messages and a request to close wait here and
    // are handled once the open is done, in the order they came.
    bool m_bOpeningLink = false;
    bool m_bCloseDeferred = false;
    std::vector<PostedMessage> m_deferredMessages;
};
