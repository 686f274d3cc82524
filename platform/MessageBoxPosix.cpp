// The system presenter where there is no message box of the system's: standard error.
#include "platform/MessageBox.h"
#include "platform/MessageBoxSystem.h"

int ShowSystemMessageBox(const std::string& text, const std::string&, unsigned style) {
    return AnswerOnStandardError(text, style);
}
