// Connect to a USB device that refuses access: the open is tried again for a while, and the
// window stays alive meanwhile without running any of its handlers in the middle of the open.
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <gmock/gmock.h>

#include <cerrno>

#include "platform/SystemNames.h"
#include "tests/ui/DialogHarness.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

bool BusyCursorShown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// What the window thread did while Connect was still running, seen from a timer of its own.
struct DuringConnect {
    int ticks = 0;
    int busyTicks = 0;
    std::vector<std::string> logSeen;
    std::size_t boxesSeen = 0;
};

class RetryTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        PlugDevice();
        backend.RefuseOpen(endpoint.Path(), EACCES);
    }

    // Presses Connect; `during` runs on the window thread every 50 ms until Connect returns.
    DuringConnect ClickConnect(const std::function<void(DuringConnect&)>& during = {}) {
        DuringConnect seen;
        bool clicked = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (clicked)
                return;
            ++seen.ticks;
            if (BusyCursorShown())
                ++seen.busyTicks;
            if (during)
                during(seen);
        });
        timer.start(50);
        dlg->m_btnConnect->click();
        clicked = true;
        return seen;
    }
};

TEST_F(RetryTest, WindowThreadRunsAndShowsTheWaitWhileTheDeviceIsTriedAgain) {
    bool busyWhenAsked = true;
    SetMessageBoxPresenter([&](const std::string&, const std::string&, unsigned) {
        busyWhenAsked = BusyCursorShown();
        return IDOK;
    });
    const auto start = std::chrono::steady_clock::now();
    const DuringConnect seen = ClickConnect();
    const auto took = std::chrono::steady_clock::now() - start;

    // Still tried for a second and a half, as before.
    EXPECT_GE(took, 1500ms);
    EXPECT_GT(backend.OpenAttempts(endpoint.Path()), 5);
    EXPECT_FALSE(dlg->m_engine.IsLinkOpen(LINK_USB_HID));
    // The timer kept firing, with the busy cursor up, while Connect waited.
    EXPECT_GE(seen.ticks, 10);
    EXPECT_GE(seen.busyTicks, seen.ticks - 1);
    // The message that follows is not shown with the busy cursor, nor is anything after it.
    EXPECT_FALSE(busyWhenAsked);
    EXPECT_FALSE(BusyCursorShown());
}

TEST_F(RetryTest, WhatArrivesDuringTheRetryIsHandledAfterTheOpenInOrder) {
    boxes.SetAnswer(IDNO);
    const DuringConnect seen = ClickConnect([this](DuringConnect& seen) {
        if (seen.ticks == 3) {
            PostedMessage noResponse;
            noResponse.message = WM_LOADER_NO_RESPONSE;
            noResponse.wParam = CMD_BOOTLOADER_VER;
            dlg->GetSafeHwnd()->Post(noResponse);
            // The close box.
            dlg->close();
        }
        if (seen.ticks == 10) {
            seen.logSeen = LogLines(*dlg);
            seen.boxesSeen = boxes.Count();
        }
    });
    ASSERT_GE(seen.ticks, 10);
    // Nothing ran inside Connect: no log line, no exit question.
    EXPECT_THAT(seen.logSeen, IsEmpty());
    EXPECT_EQ(seen.boxesSeen, 0u);

    // Afterwards: first the link's answer, then the message, then the question.
    ASSERT_TRUE(WaitUntil([this] { return boxes.Count() == 2; }, 2s));
    const std::vector<std::string> texts = boxes.Texts();
    EXPECT_THAT(texts[0], HasSubstr("cannot be opened: permission denied"));
    EXPECT_EQ(texts[1], "Confirm Exit?");
    EXPECT_THAT(LogLines(*dlg), ElementsAre(NO_RESPONSE));
    // Answered No: the window stays.
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(RetryTest, ADeviceThatGetsItsPermissionsDuringTheRetryConnects) {
    backend.RefuseOpen(endpoint.Path(), EACCES, 4);
    const DuringConnect seen = ClickConnect();
    EXPECT_GE(seen.busyTicks, 3);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_EQ(backend.OpenAttempts(endpoint.Path()), 5);
    EXPECT_THAT(LogLines(*dlg), ElementsAre(PLEASE_RESET));
    EXPECT_TRUE(WaitUntil([this] { return dlg->m_bConnected == 1; }, 5s));
    EXPECT_FALSE(BusyCursorShown());
}

} // namespace
} // namespace ostrel::test
