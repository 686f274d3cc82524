#pragma once
#include <QDialog>

#include <vector>

#include "ui/DialogBuilder.h"

// The About box: the program icon, its name and version, a copyright line and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
    ~CAboutDlg() override;

    // Runs the box modally; returns IDOK, or IDCANCEL for Escape and the close box.
    int DoModal();

    const std::vector<DialogControl>& Controls() const { return m_controls; }

    static const DialogTemplate& Template();

protected:
    void reject() override;

private:
    std::vector<DialogControl> m_controls;
};
