#pragma once

struct HWND__;

// The About box: template IDD_ABOUTBOX of the program's resources, with the program icon,
// the version and the copyright line; OK (or Escape, or the close box) ends it.
class CAboutDlg {
public:
    explicit CAboutDlg(HWND__* pParent = nullptr) : m_pParent(pParent) {}
    // Runs the box modally; returns IDOK or IDCANCEL.
    int DoModal();

private:
    HWND__* m_pParent;
};
