#include "ui/BusyWait.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

void WaitKeepingWindowsPainted(uint32_t ms) {
    // The busy cursor is restored at the end of each wait rather than when the caller is done:
    // a message box that follows the waits must not show it. Between two waits nothing is
    // drawn, so the cursor does not flicker.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    // Input is left queued: a click now would re-enter the handler that is waiting.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::restoreOverrideCursor();
}
