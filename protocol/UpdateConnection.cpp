// The update session's connection: Connect, Disconnect, the removal of the open USB device, and
// the reopen of a device that resets while its bootloader is awaited.
#include <utility>

#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "protocol/UpdateSession.h"

namespace {
// The engine's services with the links' message boxes shown through `presenter`.
EngineServices WithPresenter(EngineServices services, MessageBoxPresenter presenter) {
    services.presenter = std::move(presenter);
    return services;
}

// Signed difference: the wrap of the tick count does not move a due time.
bool Due(uint32_t now, uint32_t at) {
    return static_cast<int32_t>(now - at) >= 0;
}
} // namespace

// The links' boxes go through the session, which holds them back while a reset device is
// looked for again.
CUpdateSession::CUpdateSession(UpdateObserver& observer, const EngineServices& services,
                               const ConnectionPolicy& policy)
    : m_engine(WithPresenter(services,
                             [this](const std::string& text, const std::string& caption,
                                    unsigned style) { return ShowBox(text, caption, style); })),
      m_observer(observer), m_policy(policy), m_presenter(services.presenter) {}

int CUpdateSession::ShowBox(const std::string& text, const std::string& caption, unsigned style) {
    if (m_holdBoxes) {
        m_heldText = text;
        m_heldCaption = caption;
        m_heldStyle = style;
        return (style & MB_YESNO) != 0 ? IDNO : IDOK;
    }
    return m_presenter ? m_presenter(text, caption, style) : ShowMessageBox(text, caption, style);
}

void CUpdateSession::EndConnection() {
    m_connected = false;
    m_connection = 0;
    m_reopenUntil = 0;
    m_holdBoxes = false;
    EndPlan();
}

void CUpdateSession::StopWorker() {
    if (m_policy.fixedStopWait)
        m_engine.StopWorker();
    else
        m_engine.StopWorkerPromptly();
}

ConnectResult CUpdateSession::Connect(const LinkTarget& target, MessageTarget* notify,
                                      const std::function<void()>& onOpened) {
    EndConnection();
    // A link of an earlier attempt that is still open is closed before a link is opened again.
    if (m_engine.IsLinkOpen(m_engine.m_linkType)) {
        StopWorker();
        m_engine.CloseLink();
    }
    m_target = target;
    m_notify = notify;
    if (!OpenTarget())
        return ConnectResult::link_failed;
    if (target.type == LINK_USB_HID)
        FollowUsbDevice();
    if (onOpened)
        onOpened();
    return StartConnection();
}

bool CUpdateSession::OpenTarget() {
    switch (m_target.type) {
    case LINK_USB_HID:
        m_engine.SetUsbDeviceChoice(m_target.usbChoice);
        m_engine.OpenLink(LINK_USB_HID, 0, 0, m_target.vendorId, m_target.productId, 0, 0,
                          m_notify);
        break;
    case LINK_SERIAL:
        if (m_target.serialPath.empty())
            m_engine.OpenLink(LINK_SERIAL, m_target.portIndex, m_target.baudIndex, 0, 0, 0, 0,
                              m_notify);
        else
            m_engine.OpenSerialPath(m_target.serialPath.c_str(), m_target.baudIndex);
        break;
    case LINK_UDP:
        m_engine.OpenLink(LINK_UDP, 0, 0, 0, 0, m_target.udpPort, m_target.udpAddress, m_notify);
        break;
    }
    return m_engine.IsLinkOpen(m_target.type);
}

// A device reset into its bootloader may come back under another path, but keeps its socket
// and, usually, its serial number. What the target chose it by is looked for again; a device
// taken by its path or as the first present is found again at its location.
void CUpdateSession::FollowUsbDevice() {
    const HidDeviceInfo& opened = m_engine.OpenedUsbDevice();
    m_reopenChoice = m_target.usbChoice;
    m_reopenChoice.path.clear();
    if (m_reopenChoice.Any()) {
        if (!opened.location.empty())
            m_reopenChoice.location = opened.location;
        else
            m_reopenChoice.path = m_target.usbChoice.path;
    }
}

ConnectResult CUpdateSession::StartConnection() {
    // None runs by now; the window's Connect has always made sure before it starts one.
    StopWorker();
    if (!m_engine.StartWorker(m_notify)) {
        // Without a worker no request would ever be sent or answered.
        m_engine.CloseLink();
        return ConnectResult::no_worker;
    }
    m_connection = m_engine.Connection();
    const LoaderRequest& version = RequestOf(UpdateStep::Connect);
    m_engine.StageRequest(version.command, version.tries, version.timeoutMs);
    m_observer.OnLogLine(TEXT_RESET_DEVICE, false);
    return ConnectResult::waiting;
}

void CUpdateSession::Disconnect() {
    EndConnection();
    StopWorker();
    if (m_engine.IsLinkOpen(m_engine.m_linkType))
        m_engine.CloseLink();
    m_engine.ReleaseFirmware();
}

LinkOpenResult CUpdateSession::LastOpenResult() const {
    return m_engine.LastOpenResult(m_target.type);
}

void CUpdateSession::OnDeviceChange(const PostedMessage& message) {
    if (message.wParam == DBT_DEVICEARRIVAL) {
        // The device looked for may be the one that arrived.
        if (Reopening())
            TryReopen();
        return;
    }
    if (message.wParam < DBT_DEVICEQUERYREMOVE || message.wParam > DBT_DEVICETYPESPECIFIC)
        return;
    if (m_connection == 0 || !IsRemovalOf(m_target.type, message))
        return;
    if (m_connected) {
        // What the device had still sent is of a connection that has ended.
        EndConnection();
        Report(UpdateEvent::removed, m_eventCommand, {}, false);
        return;
    }
    // Still waiting for the bootloader: the device was reset as asked and is coming back.
    EndConnection();
    StopWorker();
    if (m_engine.IsLinkOpen(m_target.type))
        m_engine.CloseLink();
    if (m_target.type == LINK_USB_HID)
        m_target.usbChoice = m_reopenChoice;
    const uint32_t now = GetTickCount();
    m_reopenUntil = now + m_policy.reopenWindowMs;
    if (m_reopenUntil == 0)
        m_reopenUntil = 1;
    m_holdBoxes = m_policy.reopenWindowMs != 0;
    m_heldText.clear();
    TryReopen();
}

void CUpdateSession::Tick() {
    if (Reopening() && Due(GetTickCount(), m_nextReopen))
        TryReopen();
}

void CUpdateSession::TryReopen() {
    const uint32_t now = GetTickCount();
    if (OpenTarget()) {
        m_reopenUntil = 0;
        m_holdBoxes = false;
        if (StartConnection() == ConnectResult::waiting)
            Report(UpdateEvent::reopened, CMD_BOOTLOADER_VER, {}, false);
        else
            Report(UpdateEvent::reopen_failed, CMD_BOOTLOADER_VER, {}, false);
        return;
    }
    if (m_policy.reopenWindowMs != 0 && !Due(now, m_reopenUntil)) {
        m_nextReopen = now + m_policy.reopenStepMs;
        return;
    }
    // Given up: the last try's failure is the one the user sees.
    m_reopenUntil = 0;
    m_holdBoxes = false;
    if (!m_heldText.empty())
        ShowBox(m_heldText, m_heldCaption, m_heldStyle);
    Report(UpdateEvent::reopen_failed, CMD_BOOTLOADER_VER, {}, false);
}
