// Operations: Load Hex File, Write Hex File and the single requests, the engine's answers to
// them, and the progress bar.
#include "dialog/DialogWindow.h"
#include "dialog/QuorlinDlgLogic.h"
#include "dialog/Resource.h"
#include "protocol/UpdateSequence.h"

namespace {
// What each request button does: disable the seven operation buttons (all but Run
// Application), stage its request or, for Write Hex File, run the update's plan (erase, every
// program frame, verify: the session stages each step on the answer to the one before), log a
// line.
struct RequestButton {
    int id;
    bool disableOperations;
    bool startSequence;
    UpdateStep step;
    const char* logAfter;
};

// clang-format off
constexpr RequestButton REQUEST_BUTTONS[] = {
    // id                  disable plan   request (a plan's first)       log
    {IDC_ERASE,            true,   false, UpdateStep::Erase,             nullptr},
    {IDC_PROGRAM,          true,   false, UpdateStep::Program,           nullptr},
    {IDC_VERIFY,           true,   false, UpdateStep::Verify,            nullptr},
    {IDC_WRITE_HEX_FILE,   true,   true,  UpdateStep::Erase,             nullptr},
    {IDC_BOOTLOADER_VER,   true,   false, UpdateStep::BootloaderVersion, nullptr},
    {IDC_RUN_APPLICATION,  false,  false, UpdateStep::RunApplication,    TEXT_RUN_ISSUED},
};
// clang-format on

// A progress bar's range is 16 bits wide.
constexpr int32_t PROGRESS_RANGE_MASK = 0xFFFF;
} // namespace

// The staged request's result is not looked at: when nothing could be staged no message
// follows, and the buttons stay disabled until the next connection enables them.
void CQuorlinDlgLogic::RunRequestButton(int id) {
    for (const RequestButton& button : REQUEST_BUTTONS) {
        if (button.id != id)
            continue;
        if (button.disableOperations)
            EnableOperationButtons(false);
        if (button.startSequence) {
            m_bAutoSequence = 1;
            m_session.BeginPlan(WRITE_SEQUENCE);
        } else {
            Stage(RequestOf(button.step));
        }
        if (button.logAfter != nullptr)
            AppendLog(button.logAfter);
        return;
    }
}

void CQuorlinDlgLogic::OnBnClickedErase() {
    RunRequestButton(IDC_ERASE);
}

void CQuorlinDlgLogic::OnBnClickedProgram() {
    RunRequestButton(IDC_PROGRAM);
}

void CQuorlinDlgLogic::OnBnClickedVerify() {
    RunRequestButton(IDC_VERIFY);
}

void CQuorlinDlgLogic::OnBnClickedWriteHexFile() {
    RunRequestButton(IDC_WRITE_HEX_FILE);
}

void CQuorlinDlgLogic::OnBnClickedBootloaderVer() {
    RunRequestButton(IDC_BOOTLOADER_VER);
}

void CQuorlinDlgLogic::OnBnClickedRunApplication() {
    RunRequestButton(IDC_RUN_APPLICATION);
}

void CQuorlinDlgLogic::OnBnClickedLoadHexFile() {
    if (m_session.LoadFirmware()) {
        m_window.EnableItem(IDC_PROGRAM, true);
        m_window.EnableItem(IDC_WRITE_HEX_FILE, true);
    }
}

void CQuorlinDlgLogic::Stage(const LoaderRequest& request) {
    m_session.Stage(request);
}

// ---- the engine's answers --------------------------------------------------------------

// The session writes the lines and stages Write Hex File's next step (the verify before its
// line that programming is complete, so that the request leaves at once); the window sets its
// controls and clears its sequence flag when the sequence has ended.
intptr_t CQuorlinDlgLogic::OnLoaderResponse(uintptr_t wParam, const uint8_t* data) {
    m_event.reset();
    if (wParam <= 0xFF)
        m_session.OnResponse(static_cast<uint8_t>(wParam), data);
    return OnEngineOutcome(WM_LOADER_RESPONSE);
}

// No button is enabled again after a failure: Disconnect and Connect bring the window back.
intptr_t CQuorlinDlgLogic::OnLoaderNoResponse(uintptr_t wParam, intptr_t /*lParam*/) {
    m_event.reset();
    if (wParam <= 0xFF)
        m_session.OnNoResponse(static_cast<uint8_t>(wParam));
    return OnEngineOutcome(WM_LOADER_NO_RESPONSE);
}

intptr_t CQuorlinDlgLogic::OnEngineOutcome(uint32_t message) {
    if (message == WM_LOADER_NO_RESPONSE)
        m_bAutoSequence = 0;
    if (m_event) {
        switch (*m_event) {
        case UpdateEvent::connected:
        case UpdateEvent::version:
            OnVersionResponse();
            break;
        case UpdateEvent::programmed:
            m_window.EnableItem(IDC_VERIFY, true);
            m_window.EnableItem(IDC_RUN_APPLICATION, true);
            break;
        case UpdateEvent::verified:
        case UpdateEvent::verify_failed:
            m_bAutoSequence = 0;
            m_window.EnableItem(IDC_VERIFY, true);
            m_window.EnableItem(IDC_RUN_APPLICATION, true);
            break;
        case UpdateEvent::superseded:
            // A verify ended this way has ended the sequence without a verdict (the log says so).
            if (m_session.EventCommand() == CMD_VERIFY)
                m_bAutoSequence = 0;
            break;
        default:
            break;
        }
    }
    // A message that arrives after Disconnect finds the buttons disabled and leaves them so.
    if (m_bConnected == 0)
        EnableOperationButtons(false);
    return 1;
}

void CQuorlinDlgLogic::OnLogLine(const std::string& line, bool /*failure*/) {
    AppendLog(line);
}

// The first answer after Connect empties the log before its lines; the window's controls follow
// the event once its lines are written.
void CQuorlinDlgLogic::OnUpdateEvent(UpdateEvent event) {
    m_event = event;
    if (event == UpdateEvent::connected)
        ClearLog();
}

// ---- progress --------------------------------------------------------------------------

void CQuorlinDlgLogic::OnTimer(uintptr_t nIDEvent) {
    if (nIDEvent != IDT_PROGRESS)
        return;
    // The engine writes neither value before its first request; the timer starts only after
    // one, but the bar then simply stays empty.
    int32_t position = 0;
    int32_t range = 0;
    m_engine.GetProgress(position, range);
    m_window.SetProgress(IDC_PROGRESS, range & PROGRESS_RANGE_MASK, position);
}
