#include "win/Win32MessageBoxPresenter.h"

#include <windows.h>

#include "platform/WideText.h"

MessageBoxPresenter MakeWin32MessageBoxPresenter(std::string defaultCaption,
                                                 std::function<HWND__*()> owner,
                                                 std::function<bool()> linkOpening) {
    return [defaultCaption = std::move(defaultCaption), owner = std::move(owner),
            linkOpening = std::move(linkOpening)](const std::string& text,
                                                  const std::string& caption, unsigned style) {
        const std::wstring wideText = Widen(text);
        if (linkOpening && linkOpening()) {
            const std::wstring wideCaption = Widen(caption);
            return MessageBoxW(nullptr, wideText.c_str(),
                               caption.empty() ? nullptr : wideCaption.c_str(),
                               style | MB_TASKMODAL);
        }
        HWND window = owner ? owner() : nullptr;
        // A box owned by a window of another thread would tie the two threads' input together.
        if (window != nullptr && GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
            window = nullptr;
        const std::wstring wideCaption = Widen(caption.empty() ? defaultCaption : caption);
        return MessageBoxW(window, wideText.c_str(), wideCaption.c_str(), style);
    };
}
