#pragma once
#include <functional>
#include <string>

// Shows a message to the user and returns the button chosen (IDOK, IDYES, ...). The style and
// the answers are the MB_ and ID names of platform/SystemNames.h. An empty caption means the
// presenter's default caption.
using MessageBoxPresenter =
    std::function<int(const std::string& text, const std::string& caption, unsigned style)>;

// Installs the presenter of this program: a dialog in the window, a line on standard error in
// the command line, a recorder in tests. Without one, messages go to standard error.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);
