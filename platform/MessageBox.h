#pragma once
#include <functional>
#include <string>

// Shows a message to the user and returns the button chosen (IDOK, IDYES, ...). The style and
// the answers are the MB_ and ID names of platform/SystemNames.h. An empty caption means the
// presenter's default caption.
using MessageBoxPresenter =
    std::function<int(const std::string& text, const std::string& caption, unsigned style)>;

// Installs the presenter of this program: a dialog in the window, a line on standard error in
// the command line, a recorder in tests. Without one, the system's own presenter shows them.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The system's own presenter: the system's message box on Windows (the UTF-8 texts as UTF-16,
// an empty caption the system's default one); a line on standard error elsewhere, and wherever
// the box cannot be shown, answered with the default button (IDNO for a yes/no question, IDOK
// otherwise).
int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned style);

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);
