#include "tests/dialog/DialogLogicHarness.h"

#include <algorithm>
#include <cstdio>

#include "dialog/Resource.h"

namespace ostrel::test {

void DialogLogicTest::SetUp() {
    dlg = std::make_unique<CQuorlinDlgLogic>(window, EngineServices::WithHidBackend(&backend));
    dlg->UpdateData(false);
    dlg->InitControls();
}

void DialogLogicTest::TearDown() {
    // The window's close waits the engine's fixed stop; these tests are not about it (the
    // engine's own tests are), so the worker leaves as soon as it can.
    if (dlg)
        dlg->m_engine.StopWorkerPromptly();
    dlg.reset();
}

void DialogLogicTest::PlugDevice() {
    backend.AddDevice(endpoint);
}

void DialogLogicTest::Click(int id) {
    if (!window.IsEnabled(id)) {
        ADD_FAILURE() << "control " << id << " is disabled: the click goes nowhere";
        return;
    }
    dlg->SendCommand(id);
}

void DialogLogicTest::ConnectUsb() {
    Click(IDC_CONNECT);
    ASSERT_TRUE(WaitUntil([this] { return dlg->m_bConnected == 1; }, 5s))
        << "log: " << dlg->m_strLog;
}

void DialogLogicTest::LoadHexFile() {
    Click(IDC_LOAD_HEX_FILE);
    ASSERT_FALSE(window.LogLines().empty());
    ASSERT_EQ(window.LogLines().back(), HEX_LOADED);
}

bool DialogLogicTest::WaitForLogLine(const std::string& line, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            const std::vector<std::string> lines = window.LogLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeout);
}

} // namespace ostrel::test
