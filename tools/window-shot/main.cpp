// window-shot: runs the real window against the simulated device behind the USB HID seam,
// connects, loads and writes the firmware, and saves a picture of the window when the
// verification has succeeded.
//
//   QT_QPA_PLATFORM=offscreen window-shot docs/window.png
#include <QApplication>
#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "ui/QuorlinDlg.h"

namespace {
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

bool LogHas(const CQuorlinDlg& dlg, const char* line) {
    return dlg.m_strLog.find(std::string(line) + "\r\n") != std::string::npos;
}

int Fail(const CQuorlinDlg& dlg, const char* step) {
    std::fprintf(stderr, "window-shot: %s did not happen; the log reads:\n%s\n", step,
                 dlg.m_strLog.c_str());
    return 1;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-shot OUTPUT.png\n");
        return 2;
    }
    // Without a display of the caller's choosing the window is drawn offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // A message box would wait for a click nobody gives: report it and go on.
    SetMessageBoxPresenter([](const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "window-shot: message box: %s\n", text.c_str());
        return IDOK;
    });

    ostrel::sim::Device device;
    ostrel::sim::HidEndpoint endpoint(device);
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);

    int result = 0;
    {
        CQuorlinDlg dlg(nullptr, EngineServices::WithHidBackend(&backend));
        dlg.Create();
        dlg.m_btnConnect->click();
        if (!WaitUntil([&] { return dlg.m_bConnected == 1; }, 10s))
            return Fail(dlg, "the connection");
        dlg.m_btnLoadHexFile->click();
        dlg.m_btnWriteHexFile->click();
        if (!WaitUntil([&] { return LogHas(dlg, "Verification successfull"); }, 60s))
            return Fail(dlg, "the verification");
        // One more tick of the progress timer, so that the bar shows the finished request.
        WaitUntil([] { return false; }, 400ms);

        const QPixmap picture = dlg.grab();
        if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
            std::fprintf(stderr, "window-shot: cannot write %s\n", argv[1]);
            result = 1;
        } else {
            std::printf("window-shot: %dx%d written to %s\n", picture.width(), picture.height(),
                        argv[1]);
        }
    }
    SetMessageBoxPresenter(nullptr);
    return result;
}
