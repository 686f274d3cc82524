#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"
#include "protocol/LoaderEngine.h"
#include "protocol/UpdateSession.h"

struct LoaderRequest;
class CDataExchange;
class DialogWindow;

// The record of a device-change notification: the device type, and for a device interface
// the path of the device.
struct DeviceChangeRecord {
    uint32_t deviceType = 0;
    std::string devicePath;
};

// What the main window does, whichever window system shows it: the members that the handlers
// keep, data exchange, the message map and every handler of Connect, removal, the operations,
// the progress timer, the log and the exit confirmation. It reaches its controls only
// through the window operations of DialogWindow, which each window (ui/ on Linux, win/ on
// Windows) implements over its own controls; those windows create the controls and carry
// their clicks, timer ticks and posted messages here. Every handler runs on the window
// thread; the engine's worker reaches the window only through messages posted to the
// window's handle.
//
// Members and handlers are public: the tests drive the window through them as the message map
// does.
class CQuorlinDlgLogic : private UpdateObserver {
public:
    // The session's engine is made with the services given (the HID backend, the firmware
    // source, ...); a window that waits on its own while a refused USB device is tried again
    // gives that wait.
    explicit CQuorlinDlgLogic(DialogWindow& window, const EngineServices& services = {})
        : m_session(*this, services), m_engine(m_session.Engine()), m_window(window) {}
    virtual ~CQuorlinDlgLogic() = default;
    CQuorlinDlgLogic(const CQuorlinDlgLogic&) = delete;
    CQuorlinDlgLogic& operator=(const CQuorlinDlgLogic&) = delete;

    // Copies the members to the controls (false) or the controls to the members (true);
    // false when a control's value did not read.
    bool UpdateData(bool bSaveAndValidate = true);
    virtual void DoDataExchange(CDataExchange* pDX);

    // A command from a control (its click) or from the keyboard (IDOK, IDCANCEL), dispatched
    // through the message map.
    void SendCommand(int id);
    // A message posted to the window, dispatched through the message map.
    intptr_t DeliverMessage(const PostedMessage& message);
    // A posted message as it arrives from the window's queue: handled now, or kept until the
    // link that is being opened is open.
    void OnPostedMessage(const PostedMessage& message);
    // While a link opens the window keeps painting; a request to close it is taken up once
    // the open is done. True when the request was kept for later.
    bool DeferCloseWhileOpening();
    // True while Connect opens the link: a message box shown now is the link's own.
    bool IsOpeningLink() const { return m_bOpeningLink; }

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
    void OnBnClickedCancel();
    void OnOK();

    // The update session owns the connection, writes the log's lines for the engine's answers,
    // keeps whether the bootloader has answered and runs Write Hex File's plan; the window adds
    // its controls' states and its sequence flag. The flag is set by Write Hex File and cleared
    // by a verify's answer, an abandoned verify or a no-response, but nothing reads it: what is
    // staged next is the plan's to decide, so a flag a Disconnect left set changes nothing.
    CUpdateSession m_session;
    CLoaderEngine& m_engine;
    uint8_t m_bAutoSequence = 0;
    uint8_t m_bConnected = 0;
    int32_t m_nLinkType = 0;
    std::string m_strLog;
    int32_t m_bEnableSerial = 0;
    int32_t m_bEnableUsb = 0;
    std::string m_strVid;
    std::string m_strPid;
    int32_t m_bEnableEthernet = 0;
    uint32_t m_dwIpAddress = 0;
    uint32_t m_nUdpPort = 0;

private:
    ConnectResult Connect(const LinkTarget& target);
    // The window's part of an engine message's outcome, once the session has reported it.
    intptr_t OnEngineOutcome(uint32_t message);
    void SelectLink(int row);
    void OnVersionResponse();
    void OnLogLine(const std::string& line, bool failure) override;
    void OnUpdateEvent(UpdateEvent event) override;
    void RunRequestButton(int id);
    // Stages a request of the update with its tries and time-out; the result is not looked at.
    void Stage(const LoaderRequest& request);

    // Message-map adapters from a posted message to its handler's parameters.
    intptr_t OnMsgEngine(const PostedMessage& message);
    intptr_t OnMsgDeviceChange(const PostedMessage& message);

    struct CommandEntry {
        int id;
        void (CQuorlinDlgLogic::*handler)();
    };
    struct MessageEntry {
        uint32_t message;
        intptr_t (CQuorlinDlgLogic::*handler)(const PostedMessage&);
    };
    static const CommandEntry COMMAND_MAP[];
    static const MessageEntry MESSAGE_MAP[];

    DialogWindow& m_window;
    // While a link opens (a USB device that refuses access is tried again for a while, with
    // the window painting meanwhile), posted messages and a request to close wait here and
    // are handled once the open is done, in the order they came.
    bool m_bOpeningLink = false;
    bool m_bCloseDeferred = false;
    std::vector<PostedMessage> m_deferredMessages;
    // The event the session reported for the message being handled.
    std::optional<UpdateEvent> m_event;
};
