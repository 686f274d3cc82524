#include "ui/LogEdit.h"

#include <QTextCursor>

namespace {
// CR LF ends a line. A lone line feed (the run-application line begins with one) breaks the
// line too; a lone carriage return shows nothing.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.remove(QLatin1Char('\r'));
    return shown;
}
} // namespace

CLogEdit::CLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // The scroll bar is part of the box's frame, shown whether or not the text needs it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
}

void CLogEdit::SetWindowText(const std::string& text) {
    if (text == m_text)
        return;
    // The log grows a line at a time: a text that only adds to the end of the one shown is
    // appended to the display, since laying out the whole log again for every line would cost
    // more with each line. The display of a piece never depends on what precedes it (carriage
    // returns are dropped, line feeds break the line), so long as the shown text ends on a
    // whole character.
    const bool extends = !m_text.empty() && text.size() > m_text.size() &&
                         static_cast<unsigned char>(m_text.back()) < 0x80 &&
                         text.compare(0, m_text.size(), m_text) == 0;
    if (extends) {
        const std::string tail = text.substr(m_text.size());
        m_text = text;
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(DisplayText(tail));
        return;
    }
    m_text = text;
    setPlainText(DisplayText(m_text));
}

void CLogEdit::SetCaret(int position) {
    QTextCursor cursor = textCursor();
    const int end = document()->characterCount() - 1;
    cursor.setPosition(position < end ? position : end);
    setTextCursor(cursor);
    ensureCursorVisible();
}
