#pragma once
#include <cstdint>
#include <string>

#include "dialog/DialogWindow.h"
#include "dialog/QuorlinDlgLogic.h"
#include "win/Win32MessageTarget.h"

struct HWND__;
struct HICON__;

// The window's handle, a base of its own so that it is built before the dialog logic and its
// engine and goes after them: it outlives every thread the engine and its links run.
struct CWin32WindowHandle {
    CWin32MessageTarget m_wndTarget;
};

// The main window on Windows: the dialog made from template IDD_MAIN_DIALOG of the program's
// resources, with the About item in its window menu. What the window does is the dialog
// logic's (CQuorlinDlgLogic); this class runs the dialog's message loop, carries its commands,
// timer ticks and posted messages to the logic, and does the window operations the logic asks
// for on the dialog's controls.
class CQuorlinDlg : private CWin32WindowHandle, private DialogWindow, public CQuorlinDlgLogic {
public:
    // The engine's services as given, with the wait between tries at a refused USB device set
    // to one that keeps the window painting.
    explicit CQuorlinDlg(EngineServices services = {});
    ~CQuorlinDlg() override;

    // Creates the dialog, runs its message loop until it ends and returns IDOK or IDCANCEL
    // (-1 when the dialog could not be created).
    int DoModal();
    // Creates the dialog and shows it without running a loop (tests, screenshots): the caller
    // pumps the messages, through PumpMessage. False when the dialog could not be created.
    bool Create();
    // Takes one message from the thread's queue, if there is one, and passes it to the dialog
    // as the dialog's loop does (keyboard navigation, Enter and Escape first); true when
    // there was one.
    bool PumpMessage();
    // The dialog's window, null before Create and after the dialog has ended.
    HWND__* GetHwnd() const { return m_hWnd; }

    MessageTarget* GetSafeHwnd() override { return &m_wndTarget; }

    bool OnInitDialog();
    void OnSysCommand(unsigned nID, intptr_t lParam);

    HICON__* m_hIcon = nullptr;

private:
    // The dialog procedure (win/QuorlinDlgWin32.cpp) passes each message to HandleMessage.
    friend struct CQuorlinDlgProcedure;
    intptr_t HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void OnPaint();
    void OnDestroy();

    // The window operations of the dialog logic, on the dialog's controls
    // (win/QuorlinDlgWindowWin32.cpp).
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

    HWND__* m_hWnd = nullptr;
    int m_nResult = 0;
};
