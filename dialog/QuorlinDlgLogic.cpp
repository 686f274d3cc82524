// The dialog logic's frame: the message map, the data exchange table, the ways the dialog
// ends, messages that wait while a link opens, and the three window operations the handlers
// share.
#include "dialog/QuorlinDlgLogic.h"

#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>

#include "dialog/DataExchange.h"
#include "dialog/DialogWindow.h"
#include "dialog/Resource.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

namespace {
// The selection the log box gets after each change: an edit control's largest classic
// position, which puts the caret at the end of any shorter text.
constexpr int LOG_CARET_POSITION = 0x7FFF;

// The operation buttons, in the order they are switched.
constexpr int OPERATION_BUTTONS[] = {IDC_PROGRAM,       IDC_LOAD_HEX_FILE,   IDC_ERASE,
                                     IDC_VERIFY,        IDC_RUN_APPLICATION, IDC_WRITE_HEX_FILE,
                                     IDC_BOOTLOADER_VER};

enum class Exchange { Text, Check, IpAddress, UnsignedDecimal };

using BoundMember = std::variant<std::string CQuorlinDlgLogic::*, int32_t CQuorlinDlgLogic::*,
                                 uint32_t CQuorlinDlgLogic::*>;

struct DataBinding {
    int id;
    Exchange exchange;
    BoundMember member;
};

// The members bound to controls, in the order they are exchanged. The windows bind their
// control objects themselves.
// clang-format off
const DataBinding DATA_BINDINGS[] = {
    {IDC_LOG,             Exchange::Text,            &CQuorlinDlgLogic::m_strLog},
    {IDC_ENABLE_SERIAL,   Exchange::Check,           &CQuorlinDlgLogic::m_bEnableSerial},
    {IDC_ENABLE_USB,      Exchange::Check,           &CQuorlinDlgLogic::m_bEnableUsb},
    {IDC_VID,             Exchange::Text,            &CQuorlinDlgLogic::m_strVid},
    {IDC_PID,             Exchange::Text,            &CQuorlinDlgLogic::m_strPid},
    {IDC_ENABLE_ETHERNET, Exchange::Check,           &CQuorlinDlgLogic::m_bEnableEthernet},
    {IDC_IP_ADDRESS,      Exchange::IpAddress,       &CQuorlinDlgLogic::m_dwIpAddress},
    {IDC_UDP_PORT,        Exchange::UnsignedDecimal, &CQuorlinDlgLogic::m_nUdpPort},
};
// clang-format on

void Exchange1(CQuorlinDlgLogic& dlg, CDataExchange* pDX, const DataBinding& binding) {
    std::visit(
        [&](auto member) {
            auto& value = dlg.*member;
            using Value = std::remove_reference_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                DDX_Text(pDX, binding.id, value);
            } else if constexpr (std::is_same_v<Value, int32_t>) {
                DDX_Check(pDX, binding.id, value);
            } else if (binding.exchange == Exchange::IpAddress) {
                DDX_IPAddress(pDX, binding.id, value);
            } else {
                DDX_Text(pDX, binding.id, value);
            }
        },
        binding.member);
}
} // namespace

// Handlers are looked up in the order of the map.
const CQuorlinDlgLogic::CommandEntry CQuorlinDlgLogic::COMMAND_MAP[] = {
    {IDCANCEL, &CQuorlinDlgLogic::OnBnClickedCancel},
    {IDC_CONNECT, &CQuorlinDlgLogic::OnBnClickedConnect},
    {IDC_ERASE, &CQuorlinDlgLogic::OnBnClickedErase},
    {IDC_LOAD_HEX_FILE, &CQuorlinDlgLogic::OnBnClickedLoadHexFile},
    {IDC_PROGRAM, &CQuorlinDlgLogic::OnBnClickedProgram},
    {IDC_VERIFY, &CQuorlinDlgLogic::OnBnClickedVerify},
    {IDC_WRITE_HEX_FILE, &CQuorlinDlgLogic::OnBnClickedWriteHexFile},
    {IDC_RUN_APPLICATION, &CQuorlinDlgLogic::OnBnClickedRunApplication},
    {IDC_BOOTLOADER_VER, &CQuorlinDlgLogic::OnBnClickedBootloaderVer},
    {IDC_ENABLE_SERIAL, &CQuorlinDlgLogic::OnBnClickedEnableSerial},
    {IDC_ENABLE_USB, &CQuorlinDlgLogic::OnBnClickedEnableUsb},
    {IDC_ENABLE_ETHERNET, &CQuorlinDlgLogic::OnBnClickedEnableEthernet},
};

const CQuorlinDlgLogic::MessageEntry CQuorlinDlgLogic::MESSAGE_MAP[] = {
    {WM_LOADER_RESPONSE, &CQuorlinDlgLogic::OnMsgEngine},
    {WM_LOADER_NO_RESPONSE, &CQuorlinDlgLogic::OnMsgEngine},
    {WM_LOADER_SUPERSEDED, &CQuorlinDlgLogic::OnMsgEngine},
    {WM_DEVICECHANGE, &CQuorlinDlgLogic::OnMsgDeviceChange},
};

// ---- data exchange ---------------------------------------------------------------------

void CQuorlinDlgLogic::DoDataExchange(CDataExchange* pDX) {
    for (const DataBinding& binding : DATA_BINDINGS) {
        Exchange1(*this, pDX, binding);
        if (pDX->Failed())
            return;
    }
}

bool CQuorlinDlgLogic::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx(m_window, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

// ---- message map -----------------------------------------------------------------------

void CQuorlinDlgLogic::SendCommand(int id) {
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

intptr_t CQuorlinDlgLogic::DeliverMessage(const PostedMessage& message) {
    for (const MessageEntry& entry : MESSAGE_MAP) {
        if (entry.message == message.message)
            return (this->*entry.handler)(message);
    }
    return 0;
}

void CQuorlinDlgLogic::OnPostedMessage(const PostedMessage& message) {
    // A handler run now would run inside Connect (a removal would even connect again).
    if (m_bOpeningLink)
        m_deferredMessages.push_back(message);
    else
        DeliverMessage(message);
}

bool CQuorlinDlgLogic::DeferCloseWhileOpening() {
    if (!m_bOpeningLink)
        return false;
    m_bCloseDeferred = true;
    return true;
}

// Opening may take a while (a USB device that refuses access is tried again), and the window
// keeps painting meanwhile. What arrives for the window in that time is handled afterwards,
// in order, as it would be by a window that had been busy: a handler run in the middle of the
// open would find the link half opened.
ConnectResult CQuorlinDlgLogic::Connect(const LinkTarget& target) {
    m_bOpeningLink = true;
    const ConnectResult result = m_session.Connect(target, m_window.GetSafeHwnd());
    m_bOpeningLink = false;
    for (const PostedMessage& message : std::exchange(m_deferredMessages, {}))
        m_window.GetSafeHwnd()->Post(message);
    if (std::exchange(m_bCloseDeferred, false))
        m_window.PostCommand(IDCANCEL);
    return result;
}

// The session drops what a connection that has ended left in the queue, and reports the rest.
intptr_t CQuorlinDlgLogic::OnMsgEngine(const PostedMessage& message) {
    if (!m_session.Accepts(message))
        return 1;
    m_event.reset();
    m_session.OnPosted(message);
    return OnEngineOutcome(message.message);
}

intptr_t CQuorlinDlgLogic::OnMsgDeviceChange(const PostedMessage& message) {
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

void CQuorlinDlgLogic::OnBnClickedCancel() {
    if (ShowMessageBox("Confirm Exit?", "Exit", MB_YESNO | MB_ICONQUESTION) == IDYES)
        m_window.EndDialog(IDCANCEL);
}

// A value that does not read keeps the dialog open, with the focus on its control.
void CQuorlinDlgLogic::OnOK() {
    if (!UpdateData(true))
        return;
    m_window.EndDialog(IDOK);
}

// ---- window operations -----------------------------------------------------------------

void CQuorlinDlgLogic::AppendLog(std::string line) {
    m_strLog += line;
    m_strLog += "\r\n";
    UpdateData(false);
    m_window.SetEditCaret(IDC_LOG, LOG_CARET_POSITION);
}

void CQuorlinDlgLogic::ClearLog() {
    m_strLog.clear();
    UpdateData(false);
    m_window.SetEditCaret(IDC_LOG, LOG_CARET_POSITION);
}

void CQuorlinDlgLogic::EnableOperationButtons(bool enable) {
    for (int id : OPERATION_BUTTONS)
        m_window.EnableItem(id, enable);
}
