/*
 * Fetches the system's message as UTF-16, converts it to UTF-8 and trims its ending, falling back
 * to the number when nothing is left.
 */
#include "platform/SystemError.h"

#include <windows.h>

std::string SystemErrorText(int error) {
    wchar_t wide[256] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof wide[0], nullptr);
    // A UTF-16 unit needs at most three UTF-8 bytes, so 256 units fit in 768.
    char text[768] = {};
    const int bytes = length == 0 ? 0
                                  : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                                        text, sizeof text, nullptr, nullptr);
    // The length is passed because a conversion of counted input adds no terminator.
    std::string reason(text, bytes > 0 ? static_cast<size_t>(bytes) : 0);
    // The system's text ends with a full stop and a line break; callers put it inside a line.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "system error " + std::to_string(error) : reason;
}
