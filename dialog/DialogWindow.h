#pragma once
#include <cstdint>
#include <string>

class MessageTarget;

// The window operations the dialog logic works against, one implementation per window
// system: the Qt window on Linux, the dialog made from the resource template on Windows.
// Controls are named by their template IDs; every call runs on the window thread. Texts are
// UTF-8.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;

    // The control's window text: an edit box's or combo box's text, a button's caption.
    virtual std::string GetItemText(int id) const = 0;
    // Setting the text a control already has changes nothing (an edit box keeps its caret).
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    // A check box's state: 0 clear, 1 set, 2 indeterminate.
    virtual int GetCheck(int id) const = 0;
    virtual void SetCheck(int id, int state) = 0;

    // A combo box's list: the entry goes in at `index` (never sorted in); the selection is an
    // index, or -1 for none.
    virtual void InsertComboString(int id, int index, const std::string& text) = 0;
    virtual int GetComboSelection(int id) const = 0;
    virtual void SetComboSelection(int id, int index) = 0;

    // An IP address control's address, first octet in the most significant byte; blank
    // fields read as 0.
    virtual uint32_t GetIpAddress(int id) const = 0;
    virtual void SetIpAddress(int id, uint32_t address) = 0;

    // A progress bar from 0 to `maximum` (0: an empty bar) at `position`, held inside the
    // range.
    virtual void SetProgress(int id, int maximum, int position) = 0;

    // Puts an edit box's empty selection at `position` (at most the end of its text) and
    // scrolls the caret into view.
    virtual void SetEditCaret(int id, int position) = 0;
    // Gives the control the focus; an edit box's text is selected whole.
    virtual void FocusItem(int id) = 0;

    // Starts the window timer `id` with its period, or restarts a running one; OnTimer of the
    // logic gets each tick.
    virtual void SetTimer(unsigned id, unsigned periodMs) = 0;
    // Sends the command to the logic again once the current message has been handled.
    virtual void PostCommand(int id) = 0;
    // Ends the dialog's loop with the result.
    virtual void EndDialog(int result) = 0;
    // The window's handle for the engine and the removal monitor: what is posted there comes
    // back to the logic's DeliverMessage on the window thread.
    virtual MessageTarget* GetSafeHwnd() = 0;
};
