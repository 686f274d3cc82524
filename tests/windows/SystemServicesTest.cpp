// What the Windows build takes from the system itself: the message box a program shows when it
// installs no presenter of its own, and the tick count and Sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

namespace {

// Waits for the message box with the caption, reads its text and presses `button`.
class BoxAnswerer {
public:
    BoxAnswerer(std::wstring caption, int button)
        : m_caption(std::move(caption)), m_button(button), m_thread([this] { Run(); }) {}
    ~BoxAnswerer() { m_thread.join(); }
    bool Found() const { return m_found; }
    const std::wstring& Text() const { return m_text; }

private:
    void Run() {
        for (int i = 0; i < 500 && !m_found; ++i) {
            HWND box = FindWindowW(L"#32770", m_caption.c_str());
            if (box == nullptr) {
                Sleep(20);
                continue;
            }
            wchar_t text[256] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 256); // the box's static text
            m_text = text;
            m_found = true;
            PostMessageW(box, WM_COMMAND, m_button, 0);
        }
    }

    std::wstring m_caption;
    int m_button;
    std::wstring m_text;
    std::atomic<bool> m_found{false};
    std::thread m_thread;
};

} // namespace

// UTF-8 in, UTF-16 on the screen; the answer is the button pressed, not the default one.
TEST(SystemMessageBox, ShowsTheUtf8TextsAndAnswersWithTheButtonPressed) {
    SetMessageBoxPresenter(nullptr);
    const std::string text = "Ger\xC3\xA4t nicht gefunden \xE2\x80\x93 \xE6\x97\xA5";
    const std::wstring wideText = L"Ger\u00E4t nicht gefunden \u2013 \u65E5";
    const std::string caption = "Ostrel \xC3\xBC";
    struct Case {
        unsigned style;
        int button;
    };
    for (const Case c : {Case{MB_YESNO | MB_ICONQUESTION, IDYES}, Case{MB_OK, IDOK}}) {
        int answer = 0;
        {
            BoxAnswerer answerer(L"Ostrel \u00FC", c.button);
            answer = ShowMessageBox(text, caption, c.style);
            EXPECT_TRUE(answerer.Found()) << "style " << c.style;
            EXPECT_EQ(answerer.Text(), wideText) << "style " << c.style;
        }
        EXPECT_EQ(answer, c.button) << "style " << c.style;
    }
}

// The engine's clock and waits are kernel32's own, not stand-ins of this project.
TEST(SystemServices, TickCountAndSleepAreTheSystems) {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(&GetTickCount),
              reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount")));
    EXPECT_EQ(reinterpret_cast<void*>(&Sleep),
              reinterpret_cast<void*>(GetProcAddress(kernel, "Sleep")));
}
