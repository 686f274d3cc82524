// The window operations of the dialog logic on the dialog's controls.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "platform/WideText.h"
#include "win/QuorlinDlgWin32.h"

std::string CQuorlinDlg::GetItemText(int id) const {
    HWND control = GetDlgItem(m_hWnd, id);
    if (control == nullptr)
        return {};
    std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1);
    const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    return Narrow(std::wstring(text.data(), static_cast<std::size_t>(length)));
}

void CQuorlinDlg::SetItemText(int id, const std::string& text) {
    // Setting an unchanged text is skipped, as edit boxes would otherwise lose their caret.
    if (GetDlgItem(m_hWnd, id) == nullptr || GetItemText(id) == text)
        return;
    SetDlgItemTextW(m_hWnd, id, Widen(text).c_str());
}

void CQuorlinDlg::EnableItem(int id, bool enable) {
    if (HWND control = GetDlgItem(m_hWnd, id))
        EnableWindow(control, enable ? TRUE : FALSE);
}

int CQuorlinDlg::GetCheck(int id) const {
    return static_cast<int>(IsDlgButtonChecked(m_hWnd, id));
}

void CQuorlinDlg::SetCheck(int id, int state) {
    CheckDlgButton(m_hWnd, id,
                   state == 0   ? BST_UNCHECKED
                   : state == 2 ? BST_INDETERMINATE
                                : BST_CHECKED);
}

void CQuorlinDlg::InsertComboString(int id, int index, const std::string& text) {
    // Inserting at a position never sorts, whatever the box's style.
    const std::wstring wide = Widen(text);
    SendDlgItemMessageW(m_hWnd, id, CB_INSERTSTRING, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(wide.c_str()));
}

int CQuorlinDlg::GetComboSelection(int id) const {
    return static_cast<int>(SendDlgItemMessageW(m_hWnd, id, CB_GETCURSEL, 0, 0));
}

void CQuorlinDlg::SetComboSelection(int id, int index) {
    SendDlgItemMessageW(m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

uint32_t CQuorlinDlg::GetIpAddress(int id) const {
    DWORD address = 0;
    SendDlgItemMessageW(m_hWnd, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return address;
}

void CQuorlinDlg::SetIpAddress(int id, uint32_t address) {
    SendDlgItemMessageW(m_hWnd, id, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
}

// The progress bar holds its position inside its range by itself.
void CQuorlinDlg::SetProgress(int id, int maximum, int position) {
    SendDlgItemMessageW(m_hWnd, id, PBM_SETRANGE32, 0, maximum);
    SendDlgItemMessageW(m_hWnd, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CQuorlinDlg::SetEditCaret(int id, int position) {
    SendDlgItemMessageW(m_hWnd, id, EM_SETSEL, static_cast<WPARAM>(position), position);
    SendDlgItemMessageW(m_hWnd, id, EM_SCROLLCARET, 0, 0);
}

// The dialog's own focus move, which selects an edit box's whole text.
void CQuorlinDlg::FocusItem(int id) {
    if (HWND control = GetDlgItem(m_hWnd, id))
        SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

// Setting a running timer again restarts its period.
void CQuorlinDlg::SetTimer(unsigned id, unsigned periodMs) {
    ::SetTimer(m_hWnd, id, periodMs, nullptr);
}

void CQuorlinDlg::PostCommand(int id) {
    PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void CQuorlinDlg::EndDialog(int result) {
    m_nResult = result;
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
}
