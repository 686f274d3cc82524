#include "platform/MessageBox.h"

#include "platform/MessageBoxSystem.h"
#include "platform/SystemNames.h"

#include <cstdio>

#include <mutex>

namespace {
// The program's own presenter, installed by the program at start-up (a window's message box, a
// test's recorder): one per process like the program's windows. An engine that must show its
// links' failures elsewhere is given a presenter of its own (EngineServices::presenter).
std::mutex g_presenterLock;
MessageBoxPresenter g_presenter;
} // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> hold(g_presenterLock);
    g_presenter = std::move(presenter);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard<std::mutex> hold(g_presenterLock);
        // The copy stays valid even if another thread installs a new presenter during the call.
        presenter = g_presenter;
    }
    // The presenter runs outside the lock: a modal dialog may take its time.
    if (presenter)
        return presenter(text, caption, style);
    return ShowSystemMessageBox(text, caption, style);
}

int AnswerOnStandardError(const std::string& text, unsigned style) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return (style & MB_YESNO) ? IDNO : IDOK;
}
