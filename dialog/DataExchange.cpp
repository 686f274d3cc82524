/*
 * Moves values between a dialog's members and its controls, in the direction the CDataExchange
 * object carries. Each exchange function first calls PrepareCtrl, which records the control, so
 * that a following Fail knows where to put the focus. Only the unsigned number exchange can fail
 * the pass here; the others copy what the window returns.
 */
#include "dialog/DataExchange.h"

#include "dialog/DialogWindow.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

DialogWindow& CDataExchange::PrepareCtrl(int id) {
    m_lastControl = id;
    return m_window;
}

// Only sets a flag and moves the focus; nothing is thrown, so the caller has to ask Failed() to
// skip later exchanges.
void CDataExchange::Fail() {
    m_bFailed = true;
    m_window.FocusItem(m_lastControl);
}

bool ParseUnsignedDecimal(const std::string& text, uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const std::size_t firstDigit = i;
    uint64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after every digit, so `number` cannot overflow its 64 bits however long the text
        // is: 4294967295 passes, 4294967296 fails.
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
    DialogWindow& window = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = window.GetItemText(id);
    else
        window.SetItemText(id, value);
}

void DDX_Text(CDataExchange* pDX, int id, uint32_t& value) {
    DialogWindow& window = pDX->PrepareCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        window.SetItemText(id, std::to_string(value));
        return;
    }
    uint32_t read = 0;
    if (!ParseUnsignedDecimal(window.GetItemText(id), read)) {
        ShowMessageBox(PARSE_UINT_PROMPT, "", MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
        return;
    }
    // Reached only for a number that read; on failure the member keeps its old value.
    value = read;
}

void DDX_Check(CDataExchange* pDX, int id, int32_t& value) {
    DialogWindow& window = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = window.GetCheck(id);
    else
        window.SetCheck(id, value);
}

void DDX_IPAddress(CDataExchange* pDX, int id, uint32_t& value) {
    DialogWindow& window = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = window.GetIpAddress(id);
    else
        window.SetIpAddress(id, value);
}
