// Data exchange: the table that binds the dialog's members to its controls, walked in one
// direction or the other.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <type_traits>
#include <variant>

#include "ui/DataExchange.h"
#include "ui/IpAddressCtrl.h"
#include "ui/LogEdit.h"
#include "ui/QuorlinDlg.h"
#include "ui/Resource.h"

namespace {
// What a table row exchanges. Exchange1 reads this value only to tell the two uint32_t members
// apart; for the other rows the C++ type of the member already selects the DDX call, so a new row
// needs a member type that fits its kind.
enum class Exchange { Control, Text, Check, IpAddress, UnsignedDecimal };

using BoundMember = std::variant<QComboBox * CQuorlinDlg::*, QPushButton * CQuorlinDlg::*,
                                 CLogEdit * CQuorlinDlg::*, QProgressBar * CQuorlinDlg::*,
                                 QCheckBox * CQuorlinDlg::*, QLineEdit * CQuorlinDlg::*,
                                 CIpAddressCtrl * CQuorlinDlg::*, std::string CQuorlinDlg::*,
                                 int32_t CQuorlinDlg::*, uint32_t CQuorlinDlg::*>;

// One row ties a control id to a member of the dialog. The pointer to member names the field
// without an object, so the table can be constant and is applied to a dialog later. An id may
// stand in two rows: IDC_LOG binds both the widget pointer m_editLog and the text m_strLog.
struct DataBinding {
    int id;
    Exchange exchange;
    BoundMember member;
};

// clang-format off
const DataBinding DATA_BINDINGS[] = {
    {IDC_COM_PORT,        Exchange::Control,         &CQuorlinDlg::m_comboComPort},
    {IDC_BAUD_RATE,       Exchange::Control,         &CQuorlinDlg::m_comboBaudRate},
    {IDC_PROGRAM,         Exchange::Control,         &CQuorlinDlg::m_btnProgram},
    {IDC_LOAD_HEX_FILE,   Exchange::Control,         &CQuorlinDlg::m_btnLoadHexFile},
    {IDC_ERASE,           Exchange::Control,         &CQuorlinDlg::m_btnErase},
    {IDC_VERIFY,          Exchange::Control,         &CQuorlinDlg::m_btnVerify},
    {IDC_RUN_APPLICATION, Exchange::Control,         &CQuorlinDlg::m_btnRunApplication},
    {IDC_LOG,             Exchange::Control,         &CQuorlinDlg::m_editLog},
    {IDC_LOG,             Exchange::Text,            &CQuorlinDlg::m_strLog},
    {IDC_PROGRESS,        Exchange::Control,         &CQuorlinDlg::m_progress},
    {IDC_CONNECT,         Exchange::Control,         &CQuorlinDlg::m_btnConnect},
    {IDC_WRITE_HEX_FILE,  Exchange::Control,         &CQuorlinDlg::m_btnWriteHexFile},
    {IDC_BOOTLOADER_VER,  Exchange::Control,         &CQuorlinDlg::m_btnBootloaderVer},
    {IDC_ENABLE_SERIAL,   Exchange::Check,           &CQuorlinDlg::m_bEnableSerial},
    {IDC_ENABLE_USB,      Exchange::Check,           &CQuorlinDlg::m_bEnableUsb},
    {IDC_ENABLE_SERIAL,   Exchange::Control,         &CQuorlinDlg::m_chkEnableSerial},
    {IDC_ENABLE_USB,      Exchange::Control,         &CQuorlinDlg::m_chkEnableUsb},
    {IDC_VID,             Exchange::Control,         &CQuorlinDlg::m_editVid},
    {IDC_PID,             Exchange::Control,         &CQuorlinDlg::m_editPid},
    {IDC_VID,             Exchange::Text,            &CQuorlinDlg::m_strVid},
    {IDC_PID,             Exchange::Text,            &CQuorlinDlg::m_strPid},
    {IDC_ENABLE_ETHERNET, Exchange::Control,         &CQuorlinDlg::m_chkEnableEthernet},
    {IDC_ENABLE_ETHERNET, Exchange::Check,           &CQuorlinDlg::m_bEnableEthernet},
    {IDC_IP_ADDRESS,      Exchange::IpAddress,       &CQuorlinDlg::m_dwIpAddress},
    {IDC_UDP_PORT,        Exchange::UnsignedDecimal, &CQuorlinDlg::m_nUdpPort},
    {IDC_IP_ADDRESS,      Exchange::Control,         &CQuorlinDlg::m_ctrlIpAddress},
    {IDC_UDP_PORT,        Exchange::Control,         &CQuorlinDlg::m_editUdpPort},
};
// clang-format on

template <class T> inline constexpr bool IS_CONTROL_POINTER = std::is_pointer_v<T>;

// Runs one row. std::visit instantiates the lambda for each member type in the variant, and if
// constexpr drops the branches that would not compile for that type, such as DDX_Text on a widget
// pointer.
void Exchange1(CQuorlinDlg& dlg, CDataExchange* pDX, const DataBinding& binding) {
    std::visit(
        [&](auto member) {
            // A reference to the dialog's own field, not a copy, so that a DDX call can write
            // through it.
            auto& value = dlg.*member;
            using Value = std::remove_reference_t<decltype(value)>;
            if constexpr (IS_CONTROL_POINTER<Value>) {
                DDX_Control(pDX, binding.id, value);
            } else if constexpr (std::is_same_v<Value, std::string>) {
                DDX_Text(pDX, binding.id, value);
            } else if constexpr (std::is_same_v<Value, int32_t>) {
                DDX_Check(pDX, binding.id, value);
            } else if (binding.exchange == Exchange::IpAddress) {
                // Only uint32_t members get this far, and their type cannot separate an address
                // from a number: m_dwIpAddress takes this branch by its exchange kind, m_nUdpPort
                // the next one.
                DDX_IPAddress(pDX, binding.id, value);
            } else {
                DDX_Text(pDX, binding.id, value);
            }
        },
        binding.member);
}
} // namespace

// Rows run in table order and the first failure ends the walk. Rows before it have already been
// exchanged and are not rolled back; the members and controls of the rows after it are left
// untouched.
void CQuorlinDlg::DoDataExchange(CDataExchange* pDX) {
    for (const DataBinding& binding : DATA_BINDINGS) {
        Exchange1(*this, pDX, binding);
        if (pDX->Failed())
            return;
    }
}

// The flag sets the direction for the whole walk; OnInitDialog passes false to fill the controls
// from the members. False comes back when a row failed, and the members may then be only partly
// updated.
bool CQuorlinDlg::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx(m_controls, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}
