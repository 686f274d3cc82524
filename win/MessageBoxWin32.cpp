/*
 * Builds a closure that widens the text and caption, then blocks in MessageBoxW until the user
 * answers.
 */
#include "win/MessageBoxWin32.h"

#include <windows.h>

#include "platform/WideText.h"

MessageBoxPresenter MakeWin32MessageBoxPresenter(std::string defaultCaption,
                                                 std::function<HWND__*()> owner) {
    // The closure keeps both arguments, but anything the owner function captured by reference must
    // outlive it.
    return [defaultCaption = std::move(defaultCaption), owner = std::move(owner)](
               const std::string& text, const std::string& caption, unsigned style) {
        // Asked anew for each box; an empty function means no owner window.
        HWND window = owner ? owner() : nullptr;
        // A box owned by a window of another thread would tie the two threads' input together.
        if (window != nullptr && GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
            window = nullptr;
        const std::wstring wideText = Widen(text);
        const std::wstring wideCaption = Widen(caption.empty() ? defaultCaption : caption);
        return MessageBoxW(window, wideText.c_str(), wideCaption.c_str(), style);
    };
}
