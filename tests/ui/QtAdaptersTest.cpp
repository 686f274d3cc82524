// The Qt stand-ins of the window's platform: the message box presenter, the window handle
// that carries posted messages as events, and the log box's text.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <gmock/gmock.h>

#include <ostream>
#include <thread>

#include "platform/SystemNames.h"
#include "tests/ui/DialogHarness.h"
#include "ui/LogEdit.h"
#include "ui/QtMessageBoxPresenter.h"
#include "ui/WindowMessageTarget.h"

namespace ostrel::test {
namespace {

// What the presenter's box showed, read while it is up, and the button then pressed.
struct ShownBox {
    QString title;
    QString text;
    // Starts as NoIcon so that a box that never came up cannot match the icon a test expects.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Once the box is up (the timer fires inside its loop), records it and presses `press`.
void PressWhenShown(QMessageBox::StandardButton press, ShownBox& shown) {
    // Must be called before the presenter, which blocks until the box closes: the timer can fire
    // only in the box's own loop. `press` is captured by value because this function has returned
    // by then, while `shown` must outlive the box.
    QTimer::singleShot(0, [&shown, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Everything is read before the click, since the click closes the box.
        shown = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(press)->click();
    });
}

TEST(QtMessageBoxPresenter, ShowsAnErrorWithTheDefaultCaption) {
    const MessageBoxPresenter present = MakeQtMessageBoxPresenter(QStringLiteral("Default"));
    ShownBox shown;
    PressWhenShown(QMessageBox::Ok, shown);
    // The empty caption selects the default one, and a style with an icon but no button flags
    // gives a lone OK button.
    EXPECT_EQ(present("USB Device is not found", "", MB_ICONERROR), IDOK);
    EXPECT_EQ(shown.title.toStdString(), "Default");
    EXPECT_EQ(shown.text.toStdString(), "USB Device is not found");
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(QtMessageBoxPresenter, YesNoQuestionAnswersWithTheButtonPressed) {
    const MessageBoxPresenter present = MakeQtMessageBoxPresenter(QStringLiteral("Default"));
    for (const auto& [press, answer] :
         {std::pair{QMessageBox::Yes, IDYES}, std::pair{QMessageBox::No, IDNO}}) {
        // A fresh record for each round, so the second cannot pass on what the first one showed.
        ShownBox shown;
        PressWhenShown(press, shown);
        // Here a caption is given, so it replaces "Default".
        EXPECT_EQ(present("Confirm Exit?", "Exit", MB_YESNO | MB_ICONQUESTION), answer);
        EXPECT_EQ(shown.title.toStdString(), "Exit");
        EXPECT_EQ(shown.icon, QMessageBox::Question);
        EXPECT_EQ(shown.buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

TEST(QtMessageBoxPresenter, OffTheWindowThreadItShowsNothing) {
    const MessageBoxPresenter present = MakeQtMessageBoxPresenter(QStringLiteral("Default"));
    // 0 is neither IDNO nor IDOK, so the values checked at the end must come from the two calls.
    int yesNo = 0;
    int ok = 0;
    std::thread other([&] {
        yesNo = present("question", "", MB_YESNO);
        ok = present("note", "", MB_OK);
    });
    // The join returns only if neither call waits for a button. Off the window thread a question
    // is answered with No and a note with OK.
    other.join();
    EXPECT_EQ(yesNo, IDNO);
    EXPECT_EQ(ok, IDOK);
}

// A receiver that counts the posted messages it is given.
class Receiver : public QObject {
public:
    std::vector<PostedMessage> received;

protected:
    void customEvent(QEvent* event) override {
        // The type is checked before the cast because customEvent receives every user-defined
        // event, not just posted messages.
        if (event->type() == CPostedMessageEvent::EventType())
            received.push_back(static_cast<CPostedMessageEvent*>(event)->Message());
    }
};

TEST(WindowMessageTarget, CarriesMessagesFromAnyThreadAsACopy) {
    Receiver receiver;
    CWindowMessageTarget target(&receiver);
    std::thread worker([&target] {
        PostedMessage message;
        message.message = 0x401;
        message.wParam = 4;
        // This array is gone once the thread ends, before anything is delivered, so the bytes
        // checked later must come from a copy.
        const uint8_t crc[2] = {0x34, 0x12};
        message.SetData(crc, 2);
        target.Post(message);
        // The sender's buffer changes after the post; the message keeps what it was given.
        message.data[0] = 0;
    });
    // After the join the post has certainly happened. The receiver belongs to the main thread,
    // whose event loop has not run since, so the message must still be waiting.
    worker.join();
    EXPECT_TRUE(receiver.received.empty()) << "delivered by the receiver's event loop only";
    ASSERT_TRUE(WaitUntil([&] { return !receiver.received.empty(); }, 1s));
    EXPECT_EQ(receiver.received[0].message, 0x401u);
    EXPECT_EQ(receiver.received[0].wParam, 4u);
    EXPECT_EQ(receiver.received[0].dataLength, 2);
    EXPECT_EQ(receiver.received[0].data[0], 0x34);
    EXPECT_EQ(receiver.received[0].data[1], 0x12);
}

// The removal monitor fills the ring from its thread while the window's thread is busy; the
// engine's outcome posted after that is still delivered, and the window's thread is woken for
// it and for what comes later.
TEST(WindowMessageTarget, AnOutcomeAfterAFloodOfNoticesWakesTheWindow) {
    Receiver receiver;
    CWindowMessageTarget target(&receiver);
    PostedMessage notice;
    notice.message = WM_DEVICECHANGE;
    notice.wParam = DBT_DEVICEREMOVECOMPLETE;
    PostedMessage outcome;
    outcome.message = 0x402; // the engine's no-response
    outcome.wParam = 2;
    std::thread monitor([&] {
        for (int n = 0; n < 100; ++n)
            target.Post(notice);
        target.Post(outcome);
    });
    monitor.join();
    ASSERT_TRUE(WaitUntil(
        [&] { return !receiver.received.empty() && receiver.received.back().message == 0x402; },
        1s))
        << receiver.received.size() << " messages delivered, the outcome not among them";
    EXPECT_EQ(receiver.received.back().wParam, 2u);

    const std::size_t before = receiver.received.size();
    std::thread later([&] { target.Post(outcome); });
    later.join();
    EXPECT_TRUE(WaitUntil([&] { return receiver.received.size() == before + 1; }, 1s));
}

TEST(WindowMessageTarget, DisabledTargetPostsNothing) {
    Receiver receiver;
    CWindowMessageTarget target(&receiver);
    target.Disable();
    target.Post(PostedMessage{});
    // Delivery needs the event loop, so without this pumping the list would be empty even if the
    // message had been posted.
    PumpEvents(50ms);
    EXPECT_TRUE(receiver.received.empty());
}

TEST(LogEdit, KeepsItsTextByteForByteAndShowsLineBreaks) {
    CLogEdit log;
    const std::string text = "Flash Erased\r\n\nCommand issued to run application\r\n";
    log.SetWindowText(text);
    // The original text has to be kept apart from the document: the shown text has lost its
    // carriage returns and could not give them back.
    EXPECT_EQ(log.GetWindowText(), text);
    EXPECT_EQ(log.toPlainText().toStdString(),
              "Flash Erased\n\nCommand issued to run application\n");
}

// Setting the log box's text again, as every new line does: a text that only adds to the end is
// appended to what is shown; anything else replaces it. Either way the box keeps the text byte
// for byte and shows what a whole new text would show.
struct LogChangeCase {
    // Names the case in test output, through the operator below.
    const char* name;
    std::string before;
    std::string after;
    // True when the document may only grow at its end; false when the shown text has to be
    // replaced.
    bool appended;
    std::string shown;
};

// GoogleTest prints parameters with this operator; without it a failing case would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const LogChangeCase& c) {
    return out << c.name;
}

class LogChangeTest : public ::testing::TestWithParam<LogChangeCase> {};

TEST_P(LogChangeTest, AppendsWhatOnlyAddsAndReplacesTheRest) {
    const LogChangeCase& c = GetParam();
    CLogEdit log;
    log.SetWindowText(c.before);
    // characterCount() includes the final paragraph separator, so an empty document counts 1.
    // "Flash Erased" and its line break are 13 characters, counted as 14, which makes 13 the
    // position where added text must start.
    const int shownBefore = log.document()->characterCount() - 1;
    struct Change {
        int position, removed, added;
    };
    std::vector<Change> changes;
    // Connected after the first text is set, so only the second change is recorded.
    QObject::connect(log.document(), &QTextDocument::contentsChange,
                     [&](int position, int removed, int added) {
                         changes.push_back({position, removed, added});
                     });
    log.SetWindowText(c.after);

    EXPECT_EQ(log.GetWindowText(), c.after);
    EXPECT_EQ(log.toPlainText().toStdString(), c.shown);
    // With no recorded change the loop below would leave its flag true and report an append that
    // never happened.
    ASSERT_FALSE(changes.empty());
    // A single removal, or an insertion before the old end, is enough to count as a replacement.
    bool onlyAddedAtTheEnd = true;
    for (const Change& change : changes)
        onlyAddedAtTheEnd &= change.removed == 0 && change.position >= shownBefore;
    EXPECT_EQ(onlyAddedAtTheEnd, c.appended);
}

// Two cases cut the text at an awkward place. "one\r" followed by "\ntwo" must show one line
// break, not two. "caf\xC3" ends in the first half of a two-byte UTF-8 character, so what was
// shown for it cannot stand once the second byte arrives, and the text is replaced.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogChangeTest,
    ::testing::Values(LogChangeCase{"a line added", "Flash Erased\r\n",
                                    "Flash Erased\r\nProgramming completed\r\n", true,
                                    "Flash Erased\nProgramming completed\n"},
                      LogChangeCase{"a line that begins with a line feed", "Flash Erased\r\n",
                                    "Flash Erased\r\n\nCommand issued to run application\r\n", true,
                                    "Flash Erased\n\nCommand issued to run application\n"},
                      LogChangeCase{"a line break split at the join", "one\r", "one\r\ntwo", true,
                                    "one\ntwo"},
                      LogChangeCase{"a character split at the join", "caf\xC3", "caf\xC3\xA9\r\n",
                                    false, "caf\xC3\xA9\n"},
                      LogChangeCase{"the log cleared", "Device connected\r\n", "", false, ""},
                      LogChangeCase{"a shorter text", "one\r\ntwo\r\n", "one\r\n", false, "one\n"},
                      LogChangeCase{"another start", "one\r\n", "Device connected\r\n", false,
                                    "Device connected\n"}));

class WindowOperationsTest : public DialogTest {};

// Each line is added to what the box shows, however long the log has grown.
TEST_F(WindowOperationsTest, AppendLogAddsTheLineWithoutSettingTheWholeLogAgain) {
    // Fills the log first, so that setting it anew would show up as a large removal.
    for (int i = 0; i < 50; ++i)
        dlg->AppendLog("Bootloader Firmware Version: 1.2");
    const int shownBefore = dlg->m_editLog->document()->characterCount() - 1;
    int removed = 0;
    int firstPosition = -1;
    QObject::connect(dlg->m_editLog->document(), &QTextDocument::contentsChange,
                     [&](int position, int charsRemoved, int) {
                         // Summed over all signals, because one edit may be reported in several
                         // steps.
                         removed += charsRemoved;
                         // -1 means no change seen yet, as real positions start at 0. Only the
                         // first insertion has to begin at the old end.
                         if (firstPosition < 0)
                             firstPosition = position;
                     });
    dlg->AppendLog("Flash Erased");
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(firstPosition, shownBefore);
    EXPECT_EQ(dlg->m_editLog->GetWindowText(), dlg->m_strLog);
    // The log ends with a line break, so the last block is empty and the new line is in the one
    // before it.
    EXPECT_EQ(dlg->m_editLog->document()->lastBlock().previous().text().toStdString(),
              "Flash Erased");
}

// Every line copies all members to their controls: a control changed without being read back
// shows its member again.
TEST_F(WindowOperationsTest, AppendLogCopiesEveryMemberAndPutsTheCaretAtTheEnd) {
    const QString vid = dlg->m_editVid->text();
    // Changes the control only; the member behind it keeps the old value, which the next AppendLog
    // writes back.
    dlg->m_editVid->setText(QStringLiteral("0xBEEF"));
    dlg->AppendLog("first");
    dlg->AppendLog("second");
    EXPECT_EQ(dlg->m_editVid->text(), vid);
    EXPECT_EQ(dlg->m_strLog, "first\r\nsecond\r\n");
    EXPECT_EQ(dlg->m_editLog->GetWindowText(), dlg->m_strLog);
    // The same end position as above, without the final separator. With the caret there, the
    // newest line is where the box stands.
    EXPECT_EQ(dlg->m_editLog->textCursor().position(),
              dlg->m_editLog->document()->characterCount() - 1);
    dlg->ClearLog();
    EXPECT_EQ(dlg->m_strLog, "");
    EXPECT_EQ(dlg->m_editLog->toPlainText(), QString());
}

TEST_F(WindowOperationsTest, EnableOperationButtonsSwitchesTheSevenAndNotConnect) {
    dlg->EnableOperationButtons(true);
    // Only the number is checked here; the ids are compared in the operations tests.
    EXPECT_EQ(EnabledOperationIds(*dlg).size(), 7u);
    dlg->EnableOperationButtons(false);
    EXPECT_TRUE(EnabledOperationIds(*dlg).empty());
    // Connect has to stay usable with all operations off, or the user could neither connect nor
    // disconnect.
    EXPECT_TRUE(dlg->m_btnConnect->isEnabled());
}

} // namespace
} // namespace ostrel::test
