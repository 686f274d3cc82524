// The Qt window's own part of connection control: the widgets show the logic's start state,
// and a click on an automatic check box, which toggles the box before the click is reported.
// What the logic does with Connect, the links and removal is tested over the recording window
// (tests/dialog/).
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include <cstdio>

#include "dialog/Resource.h"
#include "protocol/LoaderEngine.h"
#include "tests/ui/DialogHarness.h"
#include "ui/IpAddressCtrl.h"

namespace ostrel::test {
namespace {

using ::testing::IsEmpty;

class ConnectionTest : public DialogTest {};

// The texts, checks, lists and address that InitControls gives go through the window
// operations into the widgets.
TEST_F(ConnectionTest, WidgetsShowTheStartState) {
    char vid[16];
    char pid[16];
    std::snprintf(vid, sizeof vid, "0x%X", static_cast<unsigned>(OSTREL_USB_VID));
    std::snprintf(pid, sizeof pid, "0x%X", static_cast<unsigned>(OSTREL_USB_PID));
    EXPECT_EQ(dlg->m_editVid->text().toStdString(), vid);
    EXPECT_EQ(dlg->m_editPid->text().toStdString(), pid);
    EXPECT_EQ(dlg->m_editUdpPort->text().toStdString(), "6234");
    uint32_t address = 0;
    dlg->m_ctrlIpAddress->GetAddress(address);
    EXPECT_EQ(address, dlg->m_dwIpAddress);
    EXPECT_TRUE(dlg->m_chkEnableUsb->isChecked());
    EXPECT_FALSE(dlg->m_chkEnableSerial->isChecked());
    EXPECT_FALSE(dlg->m_chkEnableEthernet->isChecked());
    EXPECT_EQ(dlg->m_comboComPort->count(), 9);
    EXPECT_EQ(dlg->m_comboComPort->itemText(0).toStdString(), "COM1");
    EXPECT_EQ(dlg->m_comboComPort->itemText(8).toStdString(), "COM9");
    EXPECT_EQ(dlg->m_comboComPort->currentIndex(), 0);
    EXPECT_EQ(dlg->m_comboBaudRate->itemText(0).toStdString(), "9600");
    EXPECT_EQ(dlg->m_comboBaudRate->currentText().toStdString(), "115200");
    EXPECT_THAT(EnabledOperationIds(*dlg), IsEmpty());
    EXPECT_TRUE(dlg->m_btnConnect->isEnabled());
    EXPECT_THAT(LogLines(*dlg), IsEmpty());
}

TEST_F(ConnectionTest, ClickOnTheSetEnableBoxLeavesItSet) {
    // The box toggles itself before the click is reported; the handler sets it again.
    dlg->m_chkEnableUsb->setEnabled(true);
    // The USB box is set from the start, so this click clears it first. A handler that merely
    // copied the box's state would leave no link chosen.
    dlg->m_chkEnableUsb->click();
    EXPECT_TRUE(dlg->m_chkEnableUsb->isChecked());
    EXPECT_EQ(dlg->m_bEnableUsb, 1);
    EXPECT_EQ(dlg->m_nLinkType, LINK_USB_HID);
    EXPECT_FALSE(dlg->m_chkEnableSerial->isChecked());
    EXPECT_FALSE(dlg->m_chkEnableEthernet->isChecked());
}

} // namespace
} // namespace ostrel::test
