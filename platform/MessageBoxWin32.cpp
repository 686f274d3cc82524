// The system presenter on Windows: MessageBoxW with the texts converted from UTF-8.
#include "platform/MessageBox.h"
#include "platform/MessageBoxSystem.h"

#include <windows.h>

namespace {
std::wstring Utf16(const std::string& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}
} // namespace

// A box that cannot be shown (no desktop, out of resources) answers 0, or -1 under Wine without
// a display: the message then goes to standard error, so that it is never lost.
int ShowSystemMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    const std::wstring wideText = Utf16(text);
    const std::wstring wideCaption = Utf16(caption);
    const int answer = MessageBoxW(nullptr, wideText.c_str(),
                                   caption.empty() ? nullptr : wideCaption.c_str(), style);
    return answer > 0 ? answer : AnswerOnStandardError(text, style);
}
