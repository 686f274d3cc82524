#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "dialog/DialogTemplate.h"
#include "dialog/DialogWindow.h"
#include "tests/support/MessageRecorder.h"

class CQuorlinDlgLogic;

namespace ostrel::test {

// A window for the dialog logic without a window system: it holds what each control of the
// main dialog template shows (text, enabled state, check, combo list and selection, IP
// address, progress, caret, focus), the timers started and the commands posted, and its
// handle records what the engine and the removal monitor post. Pump hands that on to the
// logic on the test's thread, as a window's message loop would: posted commands, posted
// messages in the order they came, and the ticks of timers that are due.
//
// Only controls of the template with an ID exist; an operation on any other ID, or one the
// control's kind does not have (a check on a button, a list on an edit box), fails the test.
// Controls start as the template makes them: its text, enabled unless the template disables
// them, unchecked, an empty list without selection, an empty bar.
class FakeDialogWindow final : public DialogWindow {
public:
    struct Control {
        ControlKind kind = ControlKind::Label;
        std::string text;
        bool enabled = true;
        int check = 0;
        std::vector<std::string> list;
        int selection = -1;
        uint32_t address = 0;
        int maximum = 0;
        int position = 0;
        int caret = -1;
    };

    FakeDialogWindow();

    // The window operations, as the Qt and Win32 windows do them on their controls.
    std::string GetItemText(int id) const override;
    void SetItemText(int id, const std::string& text) override;
    void EnableItem(int id, bool enable) override;
    int GetCheck(int id) const override;
    void SetCheck(int id, int state) override;
    void InsertComboString(int id, int index, const std::string& text) override;
    int GetComboSelection(int id) const override;
    void SetComboSelection(int id, int index) override;
    uint32_t GetIpAddress(int id) const override;
    void SetIpAddress(int id, uint32_t address) override;
    void SetProgress(int id, int maximum, int position) override;
    void SetEditCaret(int id, int position) override;
    void FocusItem(int id) override;
    void SetTimer(unsigned id, unsigned periodMs) override;
    void PostCommand(int id) override;
    void EndDialog(int result) override;
    MessageTarget* GetSafeHwnd() override { return &m_posted; }

    // The control as it stands; a control the template does not have fails the test.
    const Control& Item(int id) const;
    bool IsEnabled(int id) const { return Item(id).enabled; }
    // What the user reads in the log box: its text split at CR LF.
    std::vector<std::string> LogLines() const;
    // The IDs of the seven operation buttons that are enabled, in the order the logic switches
    // them.
    std::vector<int> EnabledOperationIds() const;

    // Delivers to the logic what is waiting: the posted commands, then every posted message
    // (through OnPostedMessage, as both windows hand them on), then one tick of each timer
    // whose period has run out. Returns how many it delivered.
    std::size_t Pump(CQuorlinDlgLogic& logic);
    // Pumps until `done` holds or the time is up; true when it held.
    bool PumpUntil(CQuorlinDlgLogic& logic, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout);
    // Pumps for a while, to see that nothing more arrives.
    void PumpFor(CQuorlinDlgLogic& logic, std::chrono::milliseconds duration);

    // The messages posted to the window's handle, handed on or not.
    const MessageRecorder& Posted() const { return m_posted; }
    // Every command posted, oldest first, and the timers started with their periods.
    const std::vector<int>& PostedCommands() const { return m_postedCommands; }
    std::map<unsigned, unsigned> TimerPeriods() const;
    // The control that has the focus (0 for none), and how the dialog ended (0: it has not).
    int Focus() const { return m_focus; }
    int EndResult() const { return m_endResult; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        unsigned periodMs;
        Clock::time_point due;
    };

    Control* Find(int id, const char* operation);
    const Control* Find(int id, const char* operation) const;
    Control* FindOfKind(int id, const char* operation, std::initializer_list<ControlKind> kinds);
    const Control* FindOfKind(int id, const char* operation,
                              std::initializer_list<ControlKind> kinds) const;

    std::map<int, Control> m_controls;
    std::map<unsigned, Timer> m_timers;
    std::vector<int> m_postedCommands;
    std::size_t m_commandsDelivered = 0;
    int m_focus = 0;
    int m_endResult = 0;
    MessageRecorder m_posted;
};

} // namespace ostrel::test
