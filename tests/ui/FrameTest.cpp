// The application frame: the window menu and the About box, the ways the window ends, and
// closing it while the device is busy.
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <functional>
#include <ostream>

#include "app/AboutDlg.h"
#include "dialog/Resource.h"
#include "platform/SystemNames.h"
#include "tests/ui/DialogHarness.h"
#include "ui/IpAddressCtrl.h"
#include "ui/LogEdit.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Opens the real About box, which presses its own OK button as soon as its loop runs.
class FrameTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dlg->SetAboutBoxRunner([this] {
            CAboutDlg about;
            aboutTitle = about.windowTitle().toStdString();
            auto* ok = qobject_cast<QPushButton*>(FindControl(about.Controls(), IDOK));
            QTimer::singleShot(0, ok, &QPushButton::click);
            aboutResults.push_back(about.DoModal());
        });
    }

    void ActivateWindow() {
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }

    std::string aboutTitle;
    std::vector<int> aboutResults;
};

TEST_F(FrameTest, SystemCommandsSixteenToThirtyOneOpenTheAboutBox) {
    for (unsigned command = 0; command < 64; ++command) {
        if (command == SC_CLOSE)
            continue;
        aboutResults.clear();
        dlg->OnSysCommand(command, 0);
        const bool about = command >= 16 && command <= 31;
        EXPECT_EQ(aboutResults.size(), about ? 1u : 0u) << "command " << command;
    }
    EXPECT_EQ(aboutTitle, "About Pellarin");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

TEST_F(FrameTest, AboutBoxEndsWithOk) {
    dlg->OnSysCommand(IDM_ABOUTBOX, 0);
    EXPECT_THAT(aboutResults, ElementsAre(IDOK));
}

TEST_F(FrameTest, WindowMenuCarriesTheAboutItemAfterASeparator) {
    QMenu* menu = dlg->GetSystemMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    QAction* about = actions.back();
    EXPECT_EQ(about->text().toStdString(), "&About Pellarin...");
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    about->trigger();
    EXPECT_EQ(aboutResults.size(), 1u);
}

// Runs `open`; returns the texts of the popup menu that it opened (closed again at once), or
// nothing.
std::vector<std::string> PopupMenuTexts(const std::function<void()>& open) {
    std::vector<std::string> shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown.push_back(action->isSeparator() ? "-" : action->text().toStdString());
            menu->close();
        }
    });
    open();
    PumpEvents(20ms);
    return shown;
}

// Right-clicks at a point of the window; returns the texts of the popup menu that opened.
std::vector<std::string> RightClickMenu(QWidget* target, QPoint pos) {
    return PopupMenuTexts([&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
        QApplication::sendEvent(target, &event);
    });
}

const std::vector<std::string> WINDOW_MENU = {"&Close\tAlt+F4", "-", "&About Pellarin..."};

TEST_F(FrameTest, RightClickOnTheBackgroundOpensTheWindowMenu) {
    const std::vector<std::string>& expected = WINDOW_MENU;
    // Below the labels, left of the buttons: nothing but the dialog there.
    EXPECT_EQ(RightClickMenu(dlg.get(), QPoint(2, 2)), expected);
    // On a label too: labels are part of the background.
    QWidget* title = dlg->Controls()[29].widget;
    EXPECT_EQ(RightClickMenu(title, QPoint(2, 2)), expected);
    // A button is no background.
    EXPECT_TRUE(RightClickMenu(dlg->m_btnConnect, QPoint(5, 5)).empty());
}

// The keyboard's ways to the window menu, pressed where the focus is. A control with a menu of
// its own (the log box) keeps it.
enum class MenuKey { ShiftF10, MenuKey, AltSpace };
enum class Focus { ConnectButton, LogBox };

struct MenuKeyCase {
    MenuKey key;
    Focus focus;
    bool windowMenu;
};

std::ostream& operator<<(std::ostream& out, const MenuKeyCase& c) {
    static const char* const keys[] = {"Shift+F10", "Menu key", "Alt+Space"};
    return out << keys[static_cast<int>(c.key)]
               << (c.focus == Focus::ConnectButton ? " on Connect" : " in the log box");
}

class MenuKeyTest : public FrameTest, public ::testing::WithParamInterface<MenuKeyCase> {
protected:
    void Press(QWidget* focus, MenuKey key) {
        switch (key) {
        case MenuKey::ShiftF10:
            QTest::keyClick(focus, Qt::Key_F10, Qt::ShiftModifier);
            break;
        case MenuKey::MenuKey: {
            // What the window system makes of the Menu key: a request from the keyboard at
            // the focused control.
            const QPoint pos = focus->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, focus->mapToGlobal(pos));
            QApplication::sendEvent(focus, &event);
            break;
        }
        case MenuKey::AltSpace:
            QTest::keyClick(focus, Qt::Key_Space, Qt::AltModifier);
            break;
        }
    }
};

TEST_P(MenuKeyTest, OpensTheWindowMenuUnlessTheControlHasItsOwn) {
    const MenuKeyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(ActivateWindow());
    QWidget* focus =
        c.focus == Focus::ConnectButton ? static_cast<QWidget*>(dlg->m_btnConnect) : dlg->m_editLog;
    focus->setFocus();
    const std::vector<std::string> shown = PopupMenuTexts([&] { Press(focus, c.key); });
    if (c.windowMenu) {
        EXPECT_EQ(shown, WINDOW_MENU);
    } else {
        EXPECT_FALSE(shown.empty());
        EXPECT_NE(shown, WINDOW_MENU);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(MenuKeyCase{MenuKey::ShiftF10, Focus::ConnectButton, true},
                      MenuKeyCase{MenuKey::MenuKey, Focus::ConnectButton, true},
                      MenuKeyCase{MenuKey::AltSpace, Focus::ConnectButton, true},
                      MenuKeyCase{MenuKey::ShiftF10, Focus::LogBox, false},
                      MenuKeyCase{MenuKey::MenuKey, Focus::LogBox, false},
                      MenuKeyCase{MenuKey::AltSpace, Focus::LogBox, true}));

TEST_F(FrameTest, KeyboardReachesTheAboutBoxThroughTheWindowMenu) {
    ASSERT_NO_FATAL_FAILURE(ActivateWindow());
    // Once the menu is up, its About item is chosen by its underlined letter.
    QTimer::singleShot(0, [] {
        if (QWidget* menu = QApplication::activePopupWidget())
            QTest::keyClick(menu, Qt::Key_A);
    });
    QTest::keyClick(dlg->m_btnConnect, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_THAT(aboutResults, ElementsAre(IDOK));
    EXPECT_EQ(aboutTitle, "About Pellarin");
}

// The program runs its window with DoModal; other windows of the program stay usable meanwhile,
// and how it ends is its result.
TEST_F(FrameTest, DoModalRunsTheWindowWithoutBlockingOthersUntilItEnds) {
    // As the program runs it: not shown before.
    dlg->hide();
    Qt::WindowModality modality = Qt::ApplicationModal;
    bool asked = false;
    boxes.SetAnswer(IDYES);
    QTimer::singleShot(0, [&] {
        modality = dlg->windowModality();
        asked = true;
        QTest::keyClick(dlg->m_btnConnect, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg->DoModal(), IDCANCEL);
    ASSERT_TRUE(asked);
    EXPECT_EQ(modality, Qt::NonModal);
    EXPECT_THAT(boxes.Texts(), ElementsAre("Confirm Exit?"));
    EXPECT_FALSE(dlg->isVisible());
}

// The three ways a user asks the window to close, each answered both ways.
enum class CloseRequest { EscapeKey, CloseBox, WindowMenuClose };

struct ExitCase {
    CloseRequest request;
    int answer;
};

std::ostream& operator<<(std::ostream& out, const ExitCase& c) {
    static const char* const requests[] = {"Escape", "close box", "window menu Close"};
    return out << requests[static_cast<int>(c.request)] << (c.answer == IDYES ? ", Yes" : ", No");
}

class ExitTest : public FrameTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, AsksConfirmExitAndClosesOnlyOnYes) {
    const ExitCase& c = GetParam();
    dlg->AppendLog("line before");
    const std::string logBefore = dlg->m_strLog;
    boxes.SetAnswer(c.answer);
    switch (c.request) {
    case CloseRequest::EscapeKey:
        // Pressed where the focus is; the button passes it on to the dialog.
        QTest::keyClick(dlg->m_btnConnect, Qt::Key_Escape);
        break;
    case CloseRequest::CloseBox:
        dlg->close();
        break;
    case CloseRequest::WindowMenuClose:
        dlg->OnSysCommand(SC_CLOSE, 0);
        break;
    }
    const std::vector<MessageBoxRecorder::Box> asked = boxes.Boxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Confirm Exit?");
    EXPECT_EQ(asked[0].caption, "Exit");
    EXPECT_EQ(asked[0].style, MB_YESNO | MB_ICONQUESTION);
    if (c.answer == IDYES) {
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), IDCANCEL);
    } else {
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->m_strLog, logBefore);
        EXPECT_EQ(dlg->m_btnConnect->text().toStdString(), "Connect");
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ExitTest,
                         ::testing::Values(ExitCase{CloseRequest::EscapeKey, IDNO},
                                           ExitCase{CloseRequest::EscapeKey, IDYES},
                                           ExitCase{CloseRequest::CloseBox, IDNO},
                                           ExitCase{CloseRequest::CloseBox, IDYES},
                                           ExitCase{CloseRequest::WindowMenuClose, IDNO},
                                           ExitCase{CloseRequest::WindowMenuClose, IDYES}));

TEST_F(FrameTest, AnsweringNoLeavesTheConnectionWorking) {
    PlugDevice();
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    boxes.SetAnswer(IDNO);
    QTest::keyClick(dlg->m_btnConnect, Qt::Key_Escape);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(dlg->m_bConnected, 1);
    // The worker still runs: the bootloader answers the next request.
    dlg->m_btnBootloaderVer->click();
    EXPECT_TRUE(WaitUntil([this] { return LogLines(*dlg).size() == 3; }, 5s));
    EXPECT_THAT(LogLines(*dlg), ElementsAre(DEVICE_CONNECTED, VERSION_1_2, VERSION_1_2));
}

TEST_F(FrameTest, EnterAfterClickingIntoTheLogEndsWithoutAskingAndKeepsTheControls) {
    ASSERT_NO_FATAL_FAILURE(ActivateWindow());
    dlg->m_editVid->setText(QStringLiteral("0x1234"));
    QTest::mouseClick(dlg->m_editLog->viewport(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), dlg->m_editLog);
    QTest::keyClick(dlg->m_editLog, Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
    EXPECT_EQ(dlg->m_strVid, "0x1234");
}

TEST_F(FrameTest, EnterOnAFocusedButtonPressesItInstead) {
    ASSERT_NO_FATAL_FAILURE(ActivateWindow());
    dlg->m_btnConnect->setFocus();
    QTest::keyClick(dlg->m_btnConnect, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    // Connect ran: with no device present, the USB link says so.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_THAT(boxes.Texts()[0], ::testing::HasSubstr("is not found"));
}

TEST_F(FrameTest, EnterWithAnUnreadablePortKeepsTheWindowOpen) {
    ASSERT_NO_FATAL_FAILURE(ActivateWindow());
    dlg->SendCommand(IDC_ENABLE_ETHERNET);
    dlg->m_editUdpPort->show(); // hidden controls cannot take the focus
    dlg->m_editUdpPort->setText(QStringLiteral("port"));
    QTest::mouseClick(dlg->m_editLog->viewport(), Qt::LeftButton);
    QTest::keyClick(dlg->m_editLog, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_THAT(boxes.Texts(), ElementsAre("Enter a positive integer."));
    EXPECT_EQ(QApplication::focusWidget(), dlg->m_editUdpPort);
}

TEST_F(FrameTest, ClosingWhileWritingStopsWithinTheEnginesStopTime) {
    PlugDevice();
    ASSERT_NO_FATAL_FAILURE(ConnectUsb());
    ASSERT_NO_FATAL_FAILURE(LoadHexFile());
    dlg->m_btnWriteHexFile->click();
    ASSERT_TRUE(WaitForLogLine(FLASH_ERASED, 10s));

    boxes.SetAnswer(IDYES);
    dlg->close();
    ASSERT_FALSE(dlg->isVisible());
    // Messages still queued for the window when it goes must die with it.
    for (int i = 0; i < 50; ++i) {
        PostedMessage message;
        message.message = WM_LOADER_NO_RESPONSE;
        message.wParam = CMD_PROGRAM;
        dlg->GetSafeHwnd()->Post(message);
    }
    const auto start = std::chrono::steady_clock::now();
    dlg.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1500ms);
    PumpEvents(200ms);
    EXPECT_EQ(backend.OpenHandles(), 0);
    EXPECT_EQ(backend.ReadsInProgress(), 0);
}

} // namespace
} // namespace ostrel::test
