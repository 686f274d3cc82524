// The window operations of the dialog logic on the Qt widgets, and the binding of the
// control members to the widgets.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <type_traits>
#include <variant>

#include "dialog/Resource.h"
#include "ui/IpAddressCtrl.h"
#include "ui/LogEdit.h"
#include "ui/QuorlinDlg.h"

namespace {
using BoundControl = std::variant<QComboBox * CQuorlinDlg::*, QPushButton * CQuorlinDlg::*,
                                  CLogEdit * CQuorlinDlg::*, QProgressBar * CQuorlinDlg::*,
                                  QCheckBox * CQuorlinDlg::*, QLineEdit * CQuorlinDlg::*,
                                  CIpAddressCtrl * CQuorlinDlg::*>;

// Pairs a control id with the widget pointer it fills. The variant is needed because the pointers
// differ in widget class, and BindControls casts to the class the member declares.
struct ControlBinding {
    int id;
    BoundControl member;
};

// clang-format off
const ControlBinding CONTROL_BINDINGS[] = {
    {IDC_COM_PORT,        &CQuorlinDlg::m_comboComPort},
    {IDC_BAUD_RATE,       &CQuorlinDlg::m_comboBaudRate},
    {IDC_PROGRAM,         &CQuorlinDlg::m_btnProgram},
    {IDC_LOAD_HEX_FILE,   &CQuorlinDlg::m_btnLoadHexFile},
    {IDC_ERASE,           &CQuorlinDlg::m_btnErase},
    {IDC_VERIFY,          &CQuorlinDlg::m_btnVerify},
    {IDC_RUN_APPLICATION, &CQuorlinDlg::m_btnRunApplication},
    {IDC_LOG,             &CQuorlinDlg::m_editLog},
    {IDC_PROGRESS,        &CQuorlinDlg::m_progress},
    {IDC_CONNECT,         &CQuorlinDlg::m_btnConnect},
    {IDC_WRITE_HEX_FILE,  &CQuorlinDlg::m_btnWriteHexFile},
    {IDC_BOOTLOADER_VER,  &CQuorlinDlg::m_btnBootloaderVer},
    {IDC_ENABLE_SERIAL,   &CQuorlinDlg::m_chkEnableSerial},
    {IDC_ENABLE_USB,      &CQuorlinDlg::m_chkEnableUsb},
    {IDC_VID,             &CQuorlinDlg::m_editVid},
    {IDC_PID,             &CQuorlinDlg::m_editPid},
    {IDC_ENABLE_ETHERNET, &CQuorlinDlg::m_chkEnableEthernet},
    {IDC_IP_ADDRESS,      &CQuorlinDlg::m_ctrlIpAddress},
    {IDC_UDP_PORT,        &CQuorlinDlg::m_editUdpPort},
};
// clang-format on

QString FromLocal8Bit(const std::string& text) {
    // The length is passed explicitly, so the conversion covers the whole string and does not stop
    // at an embedded zero byte.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters that the local encoding cannot represent may not survive this conversion.
std::string ToLocal8Bit(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// The window text of a control of any kind.
std::string WindowTextOf(const QWidget* control) {
    // A qobject_cast of null gives null, so a null control falls through every test and ends at
    // the empty string. Callers can therefore pass the result of GetDlgItem unchecked.
    if (const auto* log = qobject_cast<const CLogEdit*>(control))
        return log->GetWindowText();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return ToLocal8Bit(edit->text());
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return ToLocal8Bit(combo->currentText());
    // This base class covers push buttons and check boxes alike.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return ToLocal8Bit(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return ToLocal8Bit(label->text());
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        return ToLocal8Bit(group->title());
    return {};
}
} // namespace

// Needs m_controls to be filled, because GetDlgItem searches it; the constructor therefore calls
// this after BuildDialog. Code that uses the pointers directly, such as the focus call in
// OnInitDialog, depends on it having run.
void CQuorlinDlg::BindControls() {
    for (const ControlBinding& binding : CONTROL_BINDINGS) {
        std::visit(
            [&](auto member) {
                // Taken by reference, so the assignment below changes the dialog's member.
                auto& control = this->*member;
                using Control = std::remove_pointer_t<std::remove_reference_t<decltype(control)>>;
                // The cast gives null when the id has no widget or the widget is of another class,
                // so a mismatch between the template and the table shows up as a null member,
                // never as a pointer of the wrong type.
                control = qobject_cast<Control*>(GetDlgItem(binding.id));
            },
            binding.member);
    }
}

std::string CQuorlinDlg::GetItemText(int id) const {
    return WindowTextOf(GetDlgItem(id));
}

void CQuorlinDlg::SetItemText(int id, const std::string& text) {
    QWidget* control = GetDlgItem(id);
    // Setting an unchanged text is skipped, as edit boxes would otherwise lose their caret.
    if (control == nullptr || WindowTextOf(control) == text)
        return;
    // The first matching kind takes the text. For a combo box, setEditText has an effect only when
    // the box is editable; the choice in a fixed list is made through SetComboSelection.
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

void CQuorlinDlg::EnableItem(int id, bool enable) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enable);
}

// Answers 0 for unchecked, 1 for checked and 2 for partially checked. An id that is not a check
// box also reads as 0, so the caller cannot tell it from an unchecked one.
int CQuorlinDlg::GetCheck(int id) const {
    const auto* box = qobject_cast<const QCheckBox*>(GetDlgItem(id));
    if (box == nullptr)
        return 0;
    const Qt::CheckState state = box->checkState();
    return state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
}

// The reverse of GetCheck, except that every state other than 0 and 2 counts as checked: 1 and -1
// both set the tick.
void CQuorlinDlg::SetCheck(int id, int state) {
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(id)))
        box->setCheckState(state == 0   ? Qt::Unchecked
                           : state == 2 ? Qt::PartiallyChecked
                                        : Qt::Checked);
}

// An index at or past the end appends. Inserting can also move the current selection, for instance
// when the box was empty, so the selection is best set after the list is filled.
void CQuorlinDlg::InsertComboString(int id, int index, const std::string& text) {
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id)))
        combo->insertItem(index, FromLocal8Bit(text));
}

// The answer -1 means either that nothing is selected or that the id is not a combo box.
int CQuorlinDlg::GetComboSelection(int id) const {
    const auto* combo = qobject_cast<const QComboBox*>(GetDlgItem(id));
    return combo != nullptr ? combo->currentIndex() : -1;
}

void CQuorlinDlg::SetComboSelection(int id, int index) {
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id)))
        combo->setCurrentIndex(index);
}

uint32_t CQuorlinDlg::GetIpAddress(int id) const {
    // Stays 0 when the id is not an address control, which reads the same as the address 0.0.0.0.
    uint32_t address = 0;
    if (const auto* control = qobject_cast<const CIpAddressCtrl*>(GetDlgItem(id)))
        control->GetAddress(address);
    return address;
}

void CQuorlinDlg::SetIpAddress(int id, uint32_t address) {
    if (auto* control = qobject_cast<CIpAddressCtrl*>(GetDlgItem(id)))
        control->SetAddress(address);
}

void CQuorlinDlg::SetProgress(int id, int maximum, int position) {
    auto* bar = qobject_cast<QProgressBar*>(GetDlgItem(id));
    if (bar == nullptr)
        return;
    // A range of 0 shows an empty bar; Qt would animate it as "busy" instead.
    if (maximum <= 0) {
        // A negative maximum ends here as well. Position 0 in a range of 0 to 1 draws an empty
        // bar.
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    // The range goes first because setValue checks against the range in force: after the empty
    // range of 0 to 1, a position of 120 out of 200 would be dropped if it were set before the
    // range. With a maximum of 200, position 250 shows as 200 and -5 as 0.
    bar->setRange(0, maximum);
    // The bar holds its position inside its range, where Qt would drop a value outside it.
    bar->setValue(position < 0 ? 0 : position > maximum ? maximum : position);
}

// Acts on the log box alone; an id of any other control is ignored.
void CQuorlinDlg::SetEditCaret(int id, int position) {
    if (auto* log = qobject_cast<CLogEdit*>(GetDlgItem(id)))
        log->SetCaret(position);
}

void CQuorlinDlg::FocusItem(int id) {
    QWidget* control = GetDlgItem(id);
    if (control == nullptr)
        return;
    control->setFocus(Qt::OtherFocusReason);
    // Qt does not select a line edit's text for this focus reason, so it is selected here and
    // typing replaces the old entry.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

// Keeps one QTimer per id and reuses it on later calls. The reference points into the map, where a
// new id starts as null, so assigning to it stores the timer there. The dialog is its parent and
// deletes it.
void CQuorlinDlg::SetTimer(unsigned id, unsigned periodMs) {
    QTimer*& timer = m_timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        // Connected only on creation: connecting on every call would make a timer started twice
        // call OnTimer twice per tick.
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    // Starting a running timer again restarts its period.
    timer->start(static_cast<int>(periodMs));
}

void CQuorlinDlg::PostCommand(int id) {
    // Queued, so the command runs from the event loop after the current handler has returned, not
    // inside it. With the dialog as context object, a command still waiting when the dialog is
    // destroyed is discarded.
    QMetaObject::invokeMethod(
        this, [this, id] { SendCommand(id); }, Qt::QueuedConnection);
}
