// The system presenter on Windows: MessageBoxW with the texts converted from UTF-8.
#include "platform/MessageBox.h"
#include "platform/MessageBoxSystem.h"
#include "platform/WideText.h"

#include <windows.h>

// A box that cannot be shown (no desktop, out of resources) answers 0, or -1 under Wine without
// a display: the message then goes to standard error, so that it is never lost.
int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    const std::wstring wideText = Widen(text);
    const std::wstring wideCaption = Widen(caption);
    const int answer = MessageBoxW(nullptr, wideText.c_str(),
                                   caption.empty() ? nullptr : wideCaption.c_str(), style);
    return answer > 0 ? answer : AnswerOnStandardError(text, style);
}
