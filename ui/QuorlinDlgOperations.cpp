// Operations: Load Hex File, Write Hex File and the single requests, the engine's answers to
// them, and the progress bar.
#include <QProgressBar>
#include <QPushButton>

#include "protocol/UpdateSequence.h"
#include "ui/QuorlinDlg.h"
#include "ui/Resource.h"

namespace {
// What each request button does: disable the seven operation buttons (all but Run
// Application), start the Write Hex File sequence, stage its request, log a line.
struct RequestButton {
    int id;
    bool disableOperations;
    bool startSequence;
    UpdateStep step;
    const char* logAfter;
};

// clang-format off
constexpr RequestButton REQUEST_BUTTONS[] = {
    // id                  disable start  request                        log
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
void CQuorlinDlg::RunRequestButton(int id) {
    for (const RequestButton& button : REQUEST_BUTTONS) {
        if (button.id != id)
            continue;
        if (button.disableOperations)
            EnableOperationButtons(false);
        if (button.startSequence)
            m_bAutoSequence = 1;
        Stage(RequestOf(button.step));
        if (button.logAfter != nullptr)
            AppendLog(button.logAfter);
        return;
    }
}

void CQuorlinDlg::OnBnClickedErase() {
    RunRequestButton(IDC_ERASE);
}

void CQuorlinDlg::OnBnClickedProgram() {
    RunRequestButton(IDC_PROGRAM);
}

void CQuorlinDlg::OnBnClickedVerify() {
    RunRequestButton(IDC_VERIFY);
}

void CQuorlinDlg::OnBnClickedWriteHexFile() {
    RunRequestButton(IDC_WRITE_HEX_FILE);
}

void CQuorlinDlg::OnBnClickedBootloaderVer() {
    RunRequestButton(IDC_BOOTLOADER_VER);
}

void CQuorlinDlg::OnBnClickedRunApplication() {
    RunRequestButton(IDC_RUN_APPLICATION);
}

void CQuorlinDlg::OnBnClickedLoadHexFile() {
    if (m_engine.LoadFirmware()) {
        AppendLog(TEXT_HEX_LOADED);
        m_btnProgram->setEnabled(true);
        m_btnWriteHexFile->setEnabled(true);
    } else {
        AppendLog(TEXT_HEX_FAILED);
    }
}

void CQuorlinDlg::Stage(const LoaderRequest& request) {
    m_engine.StageRequest(request.command, request.tries, request.timeoutMs);
}

// ---- the engine's answers --------------------------------------------------------------

intptr_t CQuorlinDlg::OnLoaderResponse(uintptr_t wParam, const uint8_t* data) {
    switch (wParam) {
    case CMD_BOOTLOADER_VER:
        OnVersionResponse(data);
        break;
    case CMD_ERASE:
        AppendLog(TEXT_ERASED);
        // From here the worker sends frame after frame by itself and answers with command 3
        // only when no record is left.
        if (m_bAutoSequence != 0)
            Stage(RequestOf(UpdateStep::SequenceProgram));
        break;
    case CMD_PROGRAM:
        AppendLog(TEXT_PROGRAMMED);
        m_btnVerify->setEnabled(true);
        m_btnRunApplication->setEnabled(true);
        if (m_bAutoSequence != 0)
            Stage(RequestOf(UpdateStep::Verify));
        break;
    case CMD_VERIFY: {
        AppendLog(m_engine.VerifyMatches(data) ? TEXT_VERIFIED : TEXT_VERIFY_FAILED);
        m_bAutoSequence = 0;
        m_btnVerify->setEnabled(true);
        m_btnRunApplication->setEnabled(true);
        break;
    }
    default:
        break;
    }
    // A message that arrives after Disconnect finds the buttons disabled and leaves them so.
    if (m_bConnected == 0)
        EnableOperationButtons(false);
    return 1;
}

// No button is enabled again after a failure: Disconnect and Connect bring the window back.
intptr_t CQuorlinDlg::OnLoaderNoResponse(uintptr_t wParam, intptr_t /*lParam*/) {
    m_bAutoSequence = 0;
    if (wParam >= CMD_BOOTLOADER_VER && wParam <= CMD_VERIFY)
        AppendLog(TEXT_NO_RESPONSE);
    if (m_bConnected == 0)
        EnableOperationButtons(false);
    return 1;
}

// ---- progress --------------------------------------------------------------------------

void CQuorlinDlg::OnTimer(uintptr_t nIDEvent) {
    if (nIDEvent != IDT_PROGRESS)
        return;
    // The engine writes neither value before its first request; the timer starts only after
    // one, but the bar then simply stays empty.
    int32_t position = 0;
    int32_t range = 0;
    m_engine.GetProgress(position, range);
    const int maximum = range & PROGRESS_RANGE_MASK;
    // A range of 0 shows an empty bar; Qt would animate it as "busy" instead.
    if (maximum == 0) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        return;
    }
    m_progress->setRange(0, maximum);
    // The bar holds its position inside its range, where Qt would drop a value outside it.
    m_progress->setValue(position < 0 ? 0 : position > maximum ? maximum : position);
}
