// The application frame: the window menu and the About box, the ways the window ends, and
// closing it while the device is busy.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <ostream>

#include "app/AboutDlg.h"
#include "tests/ui/DialogHarness.h"
#include "ui/IpAddressCtrl.h"
#include "ui/LogEdit.h"
#include "ui/Resource.h"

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

// Right-clicks at a point of the window; returns the texts of the popup menu that opened
// (closed again at once), or nothing.
std::vector<std::string> RightClickMenu(QWidget* target, QPoint pos) {
    std::vector<std::string> shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown.push_back(action->isSeparator() ? "-" : action->text().toStdString());
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    PumpEvents(20ms);
    return shown;
}

TEST_F(FrameTest, RightClickOnTheBackgroundOpensTheWindowMenu) {
    const std::vector<std::string> expected = {"&Close\tAlt+F4", "-", "&About Pellarin..."};
    // Below the labels, left of the buttons: nothing but the dialog there.
    EXPECT_EQ(RightClickMenu(dlg.get(), QPoint(2, 2)), expected);
    // On a label too: labels are part of the background.
    QWidget* title = dlg->Controls()[29].widget;
    EXPECT_EQ(RightClickMenu(title, QPoint(2, 2)), expected);
    // A button is no background.
    EXPECT_TRUE(RightClickMenu(dlg->m_btnConnect, QPoint(5, 5)).empty());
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
