#include "protocol/LoaderEngine.h"

#include "platform/SystemNames.h"

static_assert(WM_LOADER_RESPONSE == WM_USER + 1 && WM_LOADER_NO_RESPONSE == WM_USER + 2);

#include <utility>

namespace {
// StopWorker waits this long, whether or not the worker leaves sooner.
constexpr uint32_t WORKER_STOP_WAIT_MS = 1000;
constexpr int WORKER_FORCED_EXIT_CODE = -1000;
// Run Application is sent once and not waited for, whatever the caller asks.
constexpr uint16_t RUN_APPLICATION_TRIES = 1;
constexpr uint16_t RUN_APPLICATION_TIMEOUT_MS = 10;
constexpr uint32_t VERIFY_PAYLOAD_LENGTH = 11;
} // namespace

CLoaderEngine::CLoaderEngine(const EngineServices& services) {
    m_image.SetFirmwareSource(services.firmware);
    m_hid.SetBackend(services.hidBackend);
    m_hid.SetOpenRetryWait(services.openRetryWait);
    for (CLink* link :
         {static_cast<CLink*>(&m_hid), static_cast<CLink*>(&m_serial), static_cast<CLink*>(&m_udp)})
        link->SetMessageBoxPresenter(services.presenter);
}

CLoaderEngine::~CLoaderEngine() {
    StopWorker();
}

// ---- link selector ---------------------------------------------------------------------------

void CLoaderEngine::OpenLink(int32_t linkType, int portIndex, int baudIndex, uint32_t vendorId,
                             uint32_t productId, uint16_t udpPort, uint32_t ipv4Address,
                             MessageTarget* hNotifyWnd) {
    m_linkType = linkType;
    switch (linkType) {
    case LINK_USB_HID:
        m_hid.Open(vendorId, productId, hNotifyWnd);
        break;
    case LINK_SERIAL:
        m_serial.Open(portIndex, baudIndex);
        break;
    case LINK_UDP:
        m_udp.Open(udpPort, ipv4Address);
        break;
    default:
        break;
    }
}

void CLoaderEngine::OpenSerialPath(const char* path, int baudIndex) {
    m_linkType = LINK_SERIAL;
    m_serial.OpenPath(path, baudIndex);
}

const CLink* CLoaderEngine::LinkOf(int32_t linkType) const {
    switch (linkType) {
    case LINK_USB_HID:
        return &m_hid;
    case LINK_SERIAL:
        return &m_serial;
    case LINK_UDP:
        return &m_udp;
    default:
        return nullptr;
    }
}

CLink* CLoaderEngine::LinkOf(int32_t linkType) {
    return const_cast<CLink*>(std::as_const(*this).LinkOf(linkType));
}

bool CLoaderEngine::IsLinkOpen(int32_t linkType) const {
    const CLink* link = LinkOf(linkType);
    return link != nullptr && link->IsOpen();
}

LinkOpenResult CLoaderEngine::LastOpenResult(int32_t linkType) const {
    const CLink* link = LinkOf(linkType);
    return link != nullptr ? link->LastOpen() : LinkOpenResult{};
}

void CLoaderEngine::CloseLink() {
    if (CLink* link = LinkOf(m_linkType))
        link->Close();
}

bool CLoaderEngine::IsRemovedDevice(int32_t linkType, const char* path) const {
    // Serial ports and UDP peers are never matched against device paths.
    if (linkType != LINK_USB_HID)
        return false;
    return m_hid.MatchesDevicePath(path);
}

// ---- worker ----------------------------------------------------------------------------------

bool CLoaderEngine::StartWorker(MessageTarget* hNotifyWnd) {
    m_hNotifyWnd = hNotifyWnd;
    if (m_pWorker)
        return true;
    m_stopWorker = false;
    // 0 is what a message of no connection carries; the count skips it when it wraps.
    uint32_t next = m_connection + 1;
    m_connection = next != 0 ? next : 1;
    m_pWorker =
        CWorkerThread::Start(&CLoaderEngine::WorkerLoop, this, &CLoaderEngine::WorkerTurnOf);
    return m_pWorker != nullptr;
}

void CLoaderEngine::StopWorker() {
    StopWorkerAfter(true);
}

void CLoaderEngine::StopWorkerPromptly() {
    StopWorkerAfter(false);
}

void CLoaderEngine::StopWorkerAfter(bool fixedWait) {
    if (!m_pWorker)
        return;
    // Cleared before the stop is asked for, so that a worker leaving at once is not mistaken
    // for a stuck one.
    m_workerExited = false;
    m_stopWorker = true;
    {
        // What was outstanding is abandoned with the worker: its front end has moved on, and a
        // failure still to be posted must not surface in the next connection under the code of
        // that connection's first request.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_outstanding = false;
        m_noResponse = false;
    }
    // The worker leaves its link wait at once instead of waiting it out.
    if (CLink* link = LinkOf(m_linkType))
        link->Wake();
    if (fixedWait) {
        // The window's Disconnect has always taken this long.
        Sleep(WORKER_STOP_WAIT_MS);
    } else {
        const uint32_t start = GetTickCount();
        while (!m_workerExited && GetTickCount() - start < WORKER_STOP_WAIT_MS)
            Sleep(1);
    }
    if (m_workerExited)
        m_pWorker->Join();
    else
        m_pWorker->ForceEnd(WORKER_FORCED_EXIT_CODE);
    m_pWorker.reset();
}

unsigned CLoaderEngine::WorkerLoop(void* engine) {
    auto* self = static_cast<CLoaderEngine*>(engine);
    while (!self->m_stopWorker) {
        const uint32_t start = GetTickCount();
        // The link's read is the turn's wait, and a staged request or a stop ends it early.
        // Only a link that returns at once with nothing (one that has failed) would spin: such
        // a turn rests for a millisecond.
        if (!self->WorkerTurn() && GetTickCount() == start)
            Sleep(1);
    }
    self->m_workerExited = true;
    return 0;
}

bool CLoaderEngine::WorkerTurnOf(void* engine) {
    auto* self = static_cast<CLoaderEngine*>(engine);
    if (self->m_stopWorker) {
        self->m_workerExited = true;
        return false;
    }
    return self->WorkerTurn();
}

bool CLoaderEngine::WorkerTurn() {
    const bool received = ReceiveStep();
    const bool sent = TransmitStep();
    return received || sent;
}

bool CLoaderEngine::ReceiveStep() {
    uint8_t buffer[RX_FRAME_SIZE];
    CLink* link = LinkOf(m_linkType);
    const uint16_t received = link != nullptr ? link->Read(buffer, LINK_READ_SIZE) : 0;
    if (m_trace != nullptr && received != 0)
        m_trace->OnLinkBytes(false, buffer, received);
    DecodeBytes(buffer, received);

    std::lock_guard<std::recursive_mutex> hold(m_lock);
    bool answered = false;
    if (m_frameReady) {
        m_frameReady = false;
        // The device answers with the code of the request it answers. A frame that comes while
        // no transmission is out, or with another code, is a leftover (the copy of an earlier
        // answer, an answer after the failure was declared) or garbage that passed the CRC: it
        // is dropped, and the resend covers it as it covers a lost answer. Taking it would end a
        // request that it does not answer or start work after a reported failure.
        if (m_txState == 1 && m_rxFrame[0] == m_command) {
            m_txState = 0;
            m_triesLeft = 0;
            m_outstanding = false;
            answered = true;
            if (link != nullptr)
                link->AwaitAnswer(false);
            DispatchResponse();
        }
    }
    if (!answered && m_noResponse)
        PostNoResponseLocked();
    return received != 0;
}

void CLoaderEngine::DispatchResponse() {
    const uint8_t code = m_rxFrame[0];
    const uint8_t* data = m_rxFrame + 1;
    const uint16_t dataLength = static_cast<uint16_t>(m_rxIndex - 3);
    switch (code) {
    case CMD_BOOTLOADER_VER:
    case CMD_ERASE:
    case CMD_VERIFY:
        PostToWindow(WM_LOADER_RESPONSE, code, data, dataLength);
        break;
    case CMD_PROGRAM:
        // The next frame continues where the reader stands, with the tries and time-out of
        // the frame just answered; no record left means programming is complete.
        m_rewindOnProgram = false;
        if (!StageLocked(CMD_PROGRAM, m_maxTries, m_timeoutMs))
            PostToWindow(WM_LOADER_RESPONSE, CMD_PROGRAM, data, dataLength);
        m_rewindOnProgram = true;
        break;
    default:
        break;
    }
}

bool CLoaderEngine::TransmitStep() {
    uint16_t length = 0;
    uint32_t deadline = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_txState == 0) {
            if (m_triesLeft == 0)
                return false;
            m_txState = 1;
        } else {
            // The last try gets no time-out of its own: the turn after it declares the failure.
            if (m_triesLeft == 0) {
                m_noResponse = true;
                m_txState = 0;
                if (CLink* link = LinkOf(m_linkType))
                    link->AwaitAnswer(false);
                return false;
            }
            // Signed difference: the wrap of the tick count does not hold a resend up.
            if (static_cast<int32_t>(GetTickCount() - m_txDeadline) <= 0)
                return false;
        }
        m_txDeadline = GetTickCount() + m_timeoutMs;
        deadline = m_txDeadline;
        m_triesLeft = static_cast<uint16_t>(m_triesLeft - 1);
        length = m_txLength;
        std::copy(m_txFrame, m_txFrame + length, m_txCopy);
    }
    // Written outside the lock so that a slow link never blocks the window thread.
    if (CLink* link = LinkOf(m_linkType)) {
        link->AwaitAnswer(true);
        link->NextTryDueAfter(deadline);
        link->Write(m_txCopy, length);
    }
    if (m_trace != nullptr)
        m_trace->OnLinkBytes(true, m_txCopy, length);
    return true;
}

void CLoaderEngine::PostToWindow(uint32_t message, uintptr_t wParam, const uint8_t* data,
                                 uint16_t length) {
    MessageTarget* target = m_hNotifyWnd;
    if (target == nullptr)
        return;
    PostedMessage posted;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = static_cast<intptr_t>(m_connection.load());
    posted.SetData(data, length);
    target->Post(posted);
}

// ---- requests --------------------------------------------------------------------------------

void CLoaderEngine::PostNoResponseLocked() {
    m_noResponse = false;
    m_outstanding = false;
    const uint8_t command = m_command;
    if (command >= CMD_BOOTLOADER_VER && command <= CMD_VERIFY)
        PostToWindow(WM_LOADER_NO_RESPONSE, command, nullptr, 0);
}

bool CLoaderEngine::StageRequest(uint8_t command, uint16_t tries, uint16_t timeoutMs) {
    bool staged = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // The request being replaced ends with its own outcome, under its own code.
        if (m_noResponse)
            PostNoResponseLocked();
        else if (m_outstanding)
            PostToWindow(WM_LOADER_SUPERSEDED, m_command, nullptr, 0);
        m_outstanding = false;
        staged = StageLocked(command, tries, timeoutMs);
    }
    // A worker waiting on the link would send the request only after its wait.
    if (staged)
        if (CLink* link = LinkOf(m_linkType))
            link->Wake();
    return staged;
}

// The worker stages its next program frame here directly: it sends it in the same turn and
// has no wait of its own to end.
bool CLoaderEngine::StageLocked(uint8_t command, uint16_t tries, uint16_t timeoutMs) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_txLength = 0;
    m_command = command;
    if (command < CMD_BOOTLOADER_VER || command > CMD_RUN_APPLICATION)
        return false;

    m_payload[0] = command;
    uint32_t payloadLength = 1;
    if (command == CMD_PROGRAM) {
        if (!StageProgramPayload(payloadLength))
            return false;
    } else if (command == CMD_VERIFY) {
        StageVerifyPayload();
        payloadLength = VERIFY_PAYLOAD_LENGTH;
    }
    // Refused rather than cut: a payload that might not frame into m_txFrame is never sent.
    // The program payload holds records back before it gets here, so this guards the bound.
    if (payloadLength > MAX_FRAMED_PAYLOAD)
        return false;

    if (command == CMD_RUN_APPLICATION) {
        tries = RUN_APPLICATION_TRIES;
        timeoutMs = RUN_APPLICATION_TIMEOUT_MS;
    }
    m_timeoutMs = timeoutMs;
    m_maxTries = tries;
    m_triesLeft = tries;
    m_outstanding = true;
    EncodeFrame(payloadLength);
    return true;
}
