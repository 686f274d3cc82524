/*
 * Drives the dialog from the test's own thread: a click starts an operation, and WaitUntil then
 * alternates event processing with a check of the dialog's state until the result shows. The log
 * helpers read the dialog's stored text, not the widget. A test plugs the device in before it
 * connects, and connects before it runs operations that need the bootloader.
 */
#include "tests/ui/DialogHarness.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>

#include <algorithm>

#include "dialog/Resource.h"

namespace ostrel::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Events run before the check, so even a zero timeout gets one round, and a result that
        // arrives in the last round still counts.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(2);
    }
}

void PumpEvents(std::chrono::milliseconds duration) {
    // A condition that never holds makes the wait last the full duration.
    WaitUntil([] { return false; }, duration);
}

std::vector<std::string> LogLines(const CQuorlinDlg& dlg) {
    return SplitLogLines(dlg.m_strLog);
}

std::vector<QPushButton*> OperationButtons(const CQuorlinDlg& dlg) {
    return {dlg.m_btnProgram,        dlg.m_btnLoadHexFile,  dlg.m_btnErase,        dlg.m_btnVerify,
            dlg.m_btnRunApplication, dlg.m_btnWriteHexFile, dlg.m_btnBootloaderVer};
}

std::vector<int> EnabledOperationIds(const CQuorlinDlg& dlg) {
    // Paired by index with OperationButtons: both lists must keep the same order and length.
    static const int ids[] = {IDC_PROGRAM,       IDC_LOAD_HEX_FILE,   IDC_ERASE,
                              IDC_VERIFY,        IDC_RUN_APPLICATION, IDC_WRITE_HEX_FILE,
                              IDC_BOOTLOADER_VER};
    std::vector<int> enabled;
    const std::vector<QPushButton*> buttons = OperationButtons(dlg);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isEnabled())
            enabled.push_back(ids[i]);
    }
    return enabled;
}

void DialogTest::SetUp() {
    dlg = std::make_unique<CQuorlinDlg>(nullptr, EngineServices::WithHidBackend(&backend));
    dlg->Create();
}

void DialogTest::TearDown() {
    // The window's close waits the engine's fixed stop; only the tests of the close itself
    // wait it, so here the worker leaves as soon as it can.
    if (dlg)
        dlg->m_engine.StopWorkerPromptly();
    dlg.reset();
}

void DialogTest::PlugDevice() {
    backend.AddDevice(endpoint);
}

void DialogTest::ConnectUsb() {
    dlg->m_btnConnect->click();
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WaitUntil([this] { return dlg->m_bConnected == 1; }, 5s))
        << "log: " << dlg->m_strLog;
}

void DialogTest::LoadHexFile() {
    dlg->m_btnLoadHexFile->click();
    ASSERT_EQ(LogLines(*dlg).back(), HEX_LOADED);
}

bool DialogTest::WaitForLogLine(const std::string& line, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            const std::vector<std::string> lines = LogLines(*dlg);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeout);
}

std::size_t DialogTest::FramesReceived(uint8_t command) const {
    // Qualified because the member of the same name hides the free function.
    return test::FramesReceived(device, command);
}

} // namespace ostrel::test
