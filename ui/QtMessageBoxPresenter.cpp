/*
 * Turns a message request (text, caption and MB_ style bits) into a modal QMessageBox and the
 * pressed button back into an ID constant. The factory packs the default caption and a guarded
 * owner into a callable; each call runs Present, which takes the icon from IconOf and, where a box
 * can be shown, blocks until it is answered.
 */
#include "ui/QtMessageBoxPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <cstdio>

#include "platform/SystemNames.h"

namespace {

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int Present(const QString& defaultCaption, QWidget* owner, const std::string& text,
            const std::string& caption, unsigned style) {
    const bool yesNo = (style & MB_TYPEMASK) == MB_YESNO;
    // The null test stands first because the thread test dereferences the application object.
    if (QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return yesNo ? IDNO : IDOK;
    }
    const QString title = caption.empty() ? defaultCaption : QString::fromLocal8Bit(caption);
    QMessageBox box(IconOf(style), title, QString::fromLocal8Bit(text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner);
    box.setTextFormat(Qt::PlainText);
    // The first button is the default: Yes, or OK.
    box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    const int answer = box.exec();
    // Escape on a Yes/No box is not Yes, so it gives IDNO.
    if (yesNo)
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}
} // namespace

MessageBoxPresenter MakeQtMessageBoxPresenter(const QString& defaultCaption, QWidget* owner) {
    // QPointer turns null when the owner is destroyed, so a callable that outlives it passes a
    // null parent instead of a dangling one.
    return [defaultCaption, owner = QPointer<QWidget>(owner)](
               const std::string& text, const std::string& caption, unsigned style) {
        return Present(defaultCaption, owner, text, caption, style);
    };
}
