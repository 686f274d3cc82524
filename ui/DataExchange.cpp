/*
 * Moves values between a dialog's variables and its controls, in the direction m_bSaveAndValidate
 * gives: set, a control is read into its variable; clear, the variable is shown. The DDX functions
 * start with PrepareCtrl, which remembers the control it finds so that a later Fail acts on the
 * one being exchanged. Text passes through GetWindowText and SetWindowText, which choose the Qt
 * call by widget class and convert between the 8-bit local encoding and QString.
 */
#include "ui/DataExchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "ui/IpAddressCtrl.h"
#include "ui/LogEdit.h"
#include "ui/QtMessageBoxPresenter.h"

namespace {
QString FromLocal8Bit(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToLocal8Bit(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

// An ID that is not in the list stores null, replacing the control of the previous exchange, so
// Fail then only sets its flag.
QWidget* CDataExchange::PrepareCtrl(int id) {
    m_pLastControl = FindControl(m_controls, id);
    return m_pLastControl;
}

void CDataExchange::Fail() {
    m_bFailed = true;
    if (m_pLastControl == nullptr)
        return;
    m_pLastControl->setFocus(Qt::OtherFocusReason);
    // Selecting the whole text lets the next keystroke replace the rejected entry.
    if (auto* edit = qobject_cast<QLineEdit*>(m_pLastControl))
        edit->selectAll();
}

// A null control fails every cast and ends at the empty string, as does a widget class not listed
// here.
std::string GetWindowText(const QWidget* control) {
    if (const auto* log = qobject_cast<const CLogEdit*>(control))
        return log->GetWindowText();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return ToLocal8Bit(edit->text());
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return ToLocal8Bit(combo->currentText());
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return ToLocal8Bit(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return ToLocal8Bit(label->text());
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        return ToLocal8Bit(group->title());
    return {};
}

void SetWindowText(QWidget* control, const std::string& text) {
    // Setting an unchanged text is skipped, as edit boxes would otherwise lose their caret.
    if (control == nullptr || GetWindowText(control) == text)
        return;
    if (auto* log = qobject_cast<CLogEdit*>(control))
        log->SetWindowText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(FromLocal8Bit(text));
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setEditText(FromLocal8Bit(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(FromLocal8Bit(text));
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(FromLocal8Bit(text));
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(FromLocal8Bit(text));
}

// Accepts digits with blanks around them: " 42 " gives 42, while "", "-1" and "12a" return false
// and leave value untouched.
bool ParseUnsignedDecimal(const std::string& text, uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const std::size_t firstDigit = i;
    uint64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checking after each digit keeps the 64-bit sum from wrapping: 4294967295 passes,
        // 4294967296 is refused at its last digit.
        if (number > UINT32_MAX)
            return false;
    }
    if (i == firstDigit)
        return false;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i != text.size())
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    QWidget* control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = GetWindowText(control);
    else
        SetWindowText(control, value);
}

void DDX_Text(CDataExchange* pDX, int id, uint32_t& value) {
    QWidget* control = pDX->PrepareCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetWindowText(control, std::to_string(value));
        return;
    }
    uint32_t read = 0;
    // Parsing into a local keeps the variable's old value when the text is rejected.
    if (!ParseUnsignedDecimal(GetWindowText(control), read)) {
        ShowMessageBox(PARSE_UINT_PROMPT, "", MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
        return;
    }
    value = read;
}

void DDX_Check(CDataExchange* pDX, int id, int32_t& value) {
    auto* box = qobject_cast<QCheckBox*>(pDX->PrepareCtrl(id));
    if (box == nullptr)
        return;
    if (pDX->m_bSaveAndValidate) {
        const Qt::CheckState state = box->checkState();
        value = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
    } else {
        // Values other than 0 and 2 show as checked, so a 5 comes back as 1 on the next read.
        box->setCheckState(value == 0   ? Qt::Unchecked
                           : value == 2 ? Qt::PartiallyChecked
                                        : Qt::Checked);
    }
}

void DDX_IPAddress(CDataExchange* pDX, int id, uint32_t& value) {
    auto* address = qobject_cast<CIpAddressCtrl*>(pDX->PrepareCtrl(id));
    if (address == nullptr)
        return;
    // The count of filled fields is ignored here, so an entirely blank control reads as address 0.
    if (pDX->m_bSaveAndValidate)
        address->GetAddress(value);
    else
        address->SetAddress(value);
}
