#pragma once
#include <functional>
#include <string>

// Styles and answers of a message box, with the values the tool has always used.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a message to the user and returns the button chosen. An empty caption means the
// presenter's default caption.
using MessageBoxPresenter =
    std::function<int(const std::string& text, const std::string& caption, unsigned style)>;

// Installs the presenter of this program: a dialog in the window, a line on standard error in
// the command line, a recorder in tests. Without one, messages go to standard error.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);
