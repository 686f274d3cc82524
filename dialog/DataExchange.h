#pragma once
#include <cstdint>
#include <string>

class DialogWindow;

// One pass of data exchange between a dialog's members and its controls, in one direction:
// towards the controls, or (m_bSaveAndValidate) from them into the members. A value that
// does not read is reported, the focus goes to its control and the pass stops there.
class CDataExchange {
public:
    CDataExchange(DialogWindow& window, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_window(window) {}

    // The control about to be exchanged; remembered as the one to blame on failure.
    DialogWindow& PrepareCtrl(int id);
    // Gives the focus to the control last prepared (selecting an edit box's text) and stops
    // the pass.
    void Fail();
    bool Failed() const { return m_bFailed; }

    const bool m_bSaveAndValidate;

private:
    DialogWindow& m_window;
    int m_lastControl = 0;
    bool m_bFailed = false;
};

// The failure text of an unsigned decimal number that does not read.
inline constexpr const char* PARSE_UINT_PROMPT = "Enter a positive integer.";

// The exchanges. Each acts in the direction of the pass.
// The member is the control's whole window text.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// The member is the control's text as an unsigned decimal number.
void DDX_Text(CDataExchange* pDX, int id, uint32_t& value);
// 0 a clear box, 1 a set box (2 an indeterminate one).
void DDX_Check(CDataExchange* pDX, int id, int32_t& value);
// The address of an IP address control, first octet in the most significant byte; blank
// fields read as 0.
void DDX_IPAddress(CDataExchange* pDX, int id, uint32_t& value);

// Reads text as an unsigned decimal number: optional blanks, at least one digit, optional
// blanks, and a value that fits 32 bits. Signs and other characters fail.
bool ParseUnsignedDecimal(const std::string& text, uint32_t& value);
