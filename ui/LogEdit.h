#pragma once
#include <QPlainTextEdit>

#include <string>

// The read-only log box. It keeps its window text byte for byte as it was given, so that
// reading the text back returns exactly what was written (carriage returns included), as an
// edit control does; only the display turns the line breaks into Qt's.
class CLogEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CLogEdit(QWidget* parent = nullptr);

    // The whole text; 8-bit, in the system's code page.
    void SetWindowText(const std::string& text);
    const std::string& GetWindowText() const { return m_text; }

    // Puts the empty selection at `position` (at most the end of the text) and scrolls it
    // into view.
    void SetCaret(int position);

private:
    std::string m_text;
};
