// The window handle that the engine and the removal monitor post to on Windows: what reaches
// the window's message queue, and what the window then takes from the ring.
#include <gtest/gtest.h>
#include <windows.h>

#include <dbt.h>

#include <thread>
#include <vector>

#include "platform/MessageRing.h"
#include "win/Win32MessageTarget.h"

namespace ostrel::test {
namespace {

// A message-only window of the test's thread, in the place of the dialog.
class MessageOnlyWindow {
public:
    MessageOnlyWindow()
        : m_window(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr)) {}
    ~MessageOnlyWindow() { DestroyWindow(m_window); }
    MessageOnlyWindow(const MessageOnlyWindow&) = delete;
    MessageOnlyWindow& operator=(const MessageOnlyWindow&) = delete;
    HWND Handle() const { return m_window; }

    // Takes the WM_POSTED_MESSAGE notices waiting in the queue and counts them.
    int TakeNotices() const {
        int count = 0;
        MSG message;
        while (PeekMessageW(&message, m_window, WM_POSTED_MESSAGE, WM_POSTED_MESSAGE, PM_REMOVE))
            ++count;
        return count;
    }

private:
    HWND m_window;
};

PostedMessage RemovalNotice() {
    PostedMessage message;
    message.message = WM_DEVICECHANGE;
    message.wParam = DBT_DEVICEREMOVECOMPLETE;
    return message;
}

PostedMessage NoResponse(uintptr_t command) {
    PostedMessage message;
    message.message = 0x0402; // WM_LOADER_NO_RESPONSE
    message.wParam = command;
    return message;
}

// The removal monitor floods the handle from its thread while the window is busy: one notice
// waits in the window's queue, and the engine's outcome posted last is in the ring. Once the
// window has taken from the ring, the next post queues a notice again (a message box opened by
// a handler takes it in its own loop).
TEST(Win32MessageTarget, AFloodQueuesOneNoticeAndKeepsTheOutcome) {
    MessageOnlyWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    CWin32MessageTarget target;
    target.Attach(window.Handle());
    std::thread monitor([&target] {
        for (int n = 0; n < 100; ++n)
            target.Post(RemovalNotice());
        target.Post(NoResponse(2));
    });
    monitor.join();
    EXPECT_EQ(window.TakeNotices(), 1);

    std::vector<PostedMessage> taken;
    PostedMessage message;
    ASSERT_TRUE(target.Take(message));
    taken.push_back(message);
    std::thread engine([&target] { target.Post(NoResponse(4)); });
    engine.join();
    EXPECT_EQ(window.TakeNotices(), 1) << "a post after a take wakes the window again";
    while (target.Take(message))
        taken.push_back(message);
    // The ring's first 31 notices, the outcome that took the place of the 32nd, the later one.
    ASSERT_EQ(taken.size(), CMessageRing::CAPACITY + 1);
    EXPECT_EQ(taken[CMessageRing::CAPACITY - 2].message, static_cast<uint32_t>(WM_DEVICECHANGE));
    EXPECT_EQ(taken[CMessageRing::CAPACITY - 1].message, 0x0402u);
    EXPECT_EQ(taken[CMessageRing::CAPACITY - 1].wParam, 2u);
    EXPECT_EQ(taken.back().message, 0x0402u);
    EXPECT_EQ(taken.back().wParam, 4u);
    target.Detach();
}

} // namespace
} // namespace ostrel::test
