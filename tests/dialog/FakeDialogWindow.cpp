#include "tests/dialog/FakeDialogWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "dialog/MainDialogTemplate.h"
#include "dialog/QuorlinDlgLogic.h"
#include "dialog/Resource.h"
#include "tests/support/WindowTexts.h"

namespace ostrel::test {

namespace {
using namespace std::chrono_literals;

constexpr int OPERATION_BUTTONS[] = {IDC_PROGRAM,       IDC_LOAD_HEX_FILE,   IDC_ERASE,
                                     IDC_VERIFY,        IDC_RUN_APPLICATION, IDC_WRITE_HEX_FILE,
                                     IDC_BOOTLOADER_VER};

// What a control of each kind shows as its window text: a bar, a check box's state, an IP
// address control's octets are no text of theirs.
bool HasText(ControlKind kind) {
    return kind != ControlKind::ProgressBar && kind != ControlKind::IpAddress;
}
} // namespace

FakeDialogWindow::FakeDialogWindow() {
    for (const DialogItem& item : MainDialogTemplate().items) {
        if (item.id == IDC_STATIC)
            continue;
        Control& control = m_controls[item.id];
        control.kind = item.kind;
        control.text = item.text;
        control.enabled = (item.style & ITEM_DISABLED) == 0;
    }
}

FakeDialogWindow::Control* FakeDialogWindow::Find(int id, const char* operation) {
    return const_cast<Control*>(std::as_const(*this).Find(id, operation));
}

const FakeDialogWindow::Control* FakeDialogWindow::Find(int id, const char* operation) const {
    const auto found = m_controls.find(id);
    if (found == m_controls.end()) {
        ADD_FAILURE() << operation << " on control " << id << ", which the dialog does not have";
        return nullptr;
    }
    return &found->second;
}

FakeDialogWindow::Control* FakeDialogWindow::FindOfKind(int id, const char* operation,
                                                        std::initializer_list<ControlKind> kinds) {
    return const_cast<Control*>(std::as_const(*this).FindOfKind(id, operation, kinds));
}

const FakeDialogWindow::Control*
FakeDialogWindow::FindOfKind(int id, const char* operation,
                             std::initializer_list<ControlKind> kinds) const {
    const Control* control = Find(id, operation);
    if (control == nullptr)
        return nullptr;
    if (std::find(kinds.begin(), kinds.end(), control->kind) == kinds.end()) {
        ADD_FAILURE() << operation << " on control " << id << ", whose kind has no such thing";
        return nullptr;
    }
    return control;
}

const FakeDialogWindow::Control& FakeDialogWindow::Item(int id) const {
    static const Control none;
    const Control* control = Find(id, "Item");
    return control != nullptr ? *control : none;
}

// ---- the window operations -------------------------------------------------------------

std::string FakeDialogWindow::GetItemText(int id) const {
    const Control* control = Find(id, "GetItemText");
    return control != nullptr && HasText(control->kind) ? control->text : std::string();
}

void FakeDialogWindow::SetItemText(int id, const std::string& text) {
    if (Control* control = Find(id, "SetItemText"); control != nullptr && HasText(control->kind))
        control->text = text;
}

void FakeDialogWindow::EnableItem(int id, bool enable) {
    if (Control* control = Find(id, "EnableItem"))
        control->enabled = enable;
}

int FakeDialogWindow::GetCheck(int id) const {
    const Control* control = FindOfKind(id, "GetCheck", {ControlKind::CheckBox});
    return control != nullptr ? control->check : 0;
}

void FakeDialogWindow::SetCheck(int id, int state) {
    if (Control* control = FindOfKind(id, "SetCheck", {ControlKind::CheckBox}))
        control->check = state;
}

void FakeDialogWindow::InsertComboString(int id, int index, const std::string& text) {
    Control* control = FindOfKind(id, "InsertComboString", {ControlKind::ComboBox});
    if (control == nullptr)
        return;
    if (index < 0 || index > static_cast<int>(control->list.size())) {
        ADD_FAILURE() << "InsertComboString at " << index << " into a list of "
                      << control->list.size();
        return;
    }
    control->list.insert(control->list.begin() + index, text);
    // The selected entry stays selected: it moves down with the insertion.
    if (control->selection >= index)
        ++control->selection;
}

int FakeDialogWindow::GetComboSelection(int id) const {
    const Control* control = FindOfKind(id, "GetComboSelection", {ControlKind::ComboBox});
    return control != nullptr ? control->selection : -1;
}

void FakeDialogWindow::SetComboSelection(int id, int index) {
    Control* control = FindOfKind(id, "SetComboSelection", {ControlKind::ComboBox});
    if (control == nullptr)
        return;
    // An index outside the list selects nothing, as a combo box does.
    const bool inside = index >= 0 && index < static_cast<int>(control->list.size());
    control->selection = inside ? index : -1;
    control->text = inside ? control->list[static_cast<std::size_t>(index)] : std::string();
}

uint32_t FakeDialogWindow::GetIpAddress(int id) const {
    const Control* control = FindOfKind(id, "GetIpAddress", {ControlKind::IpAddress});
    return control != nullptr ? control->address : 0;
}

void FakeDialogWindow::SetIpAddress(int id, uint32_t address) {
    if (Control* control = FindOfKind(id, "SetIpAddress", {ControlKind::IpAddress}))
        control->address = address;
}

void FakeDialogWindow::SetProgress(int id, int maximum, int position) {
    Control* control = FindOfKind(id, "SetProgress", {ControlKind::ProgressBar});
    if (control == nullptr)
        return;
    control->maximum = maximum;
    control->position = std::clamp(position, 0, std::max(maximum, 0));
}

void FakeDialogWindow::SetEditCaret(int id, int position) {
    Control* control = FindOfKind(id, "SetEditCaret", {ControlKind::LogEdit, ControlKind::Edit});
    if (control != nullptr)
        control->caret = std::min(position, static_cast<int>(control->text.size()));
}

void FakeDialogWindow::FocusItem(int id) {
    if (Find(id, "FocusItem") != nullptr)
        m_focus = id;
}

void FakeDialogWindow::SetTimer(unsigned id, unsigned periodMs) {
    m_timers[id] = Timer{periodMs, Clock::now() + std::chrono::milliseconds(periodMs)};
}

void FakeDialogWindow::PostCommand(int id) {
    m_postedCommands.push_back(id);
}

void FakeDialogWindow::EndDialog(int result) {
    m_endResult = result;
}

// ---- what the test reads ----------------------------------------------------------------

std::vector<std::string> FakeDialogWindow::LogLines() const {
    return SplitLogLines(Item(IDC_LOG).text);
}

std::vector<int> FakeDialogWindow::EnabledOperationIds() const {
    std::vector<int> enabled;
    for (int id : OPERATION_BUTTONS) {
        if (IsEnabled(id))
            enabled.push_back(id);
    }
    return enabled;
}

std::map<unsigned, unsigned> FakeDialogWindow::TimerPeriods() const {
    std::map<unsigned, unsigned> periods;
    for (const auto& [id, timer] : m_timers)
        periods[id] = timer.periodMs;
    return periods;
}

// ---- the message loop ---------------------------------------------------------------------

std::size_t FakeDialogWindow::Pump(CQuorlinDlgLogic& logic) {
    std::size_t delivered = 0;
    while (m_commandsDelivered < m_postedCommands.size()) {
        logic.SendCommand(m_postedCommands[m_commandsDelivered++]);
        ++delivered;
    }
    const auto any = [](const PostedMessage&) { return true; };
    while (const std::optional<PostedMessage> message = m_posted.WaitFor(any, 0ms)) {
        logic.OnPostedMessage(*message);
        ++delivered;
    }
    const Clock::time_point now = Clock::now();
    for (auto& [id, timer] : m_timers) {
        if (timer.due > now)
            continue;
        timer.due = now + std::chrono::milliseconds(timer.periodMs);
        logic.OnTimer(id);
        ++delivered;
    }
    return delivered;
}

bool FakeDialogWindow::PumpUntil(CQuorlinDlgLogic& logic, const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        Pump(logic);
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

void FakeDialogWindow::PumpFor(CQuorlinDlgLogic& logic, std::chrono::milliseconds duration) {
    PumpUntil(
        logic, [] { return false; }, duration);
}

} // namespace ostrel::test
