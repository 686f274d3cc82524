// The window over UDP: Ethernet chosen through the hidden controls, the simulated device on
// a real socket on 127.0.0.1.
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include "dialog/Resource.h"
#include "links/HidLink.h"
#include "platform/SystemNames.h"
#include "sim/UdpEndpoint.h"
#include "tests/support/AllocationCounter.h"
#include "tests/ui/DialogHarness.h"
#include "ui/IpAddressCtrl.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UdpTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The HID device is present too: over UDP it must be left alone.
        PlugDevice();
        dlg->SendCommand(IDC_ENABLE_ETHERNET);
        dlg->m_ctrlIpAddress->SetAddress(0x7F000001);
        dlg->m_editUdpPort->setText(QString::number(udp.Port()));
    }

    void ConnectUdp() {
        dlg->m_btnConnect->click();
        ASSERT_TRUE(WaitUntil([this] { return dlg->m_bConnected == 1; }, 5s))
            << "log: " << dlg->m_strLog;
    }

    sim::Device udpDevice;
    sim::UdpEndpoint udp{udpDevice, "127.0.0.1", 0};
};

TEST_F(UdpTest, WholeUpdateRunsOverUdp) {
    ASSERT_NO_FATAL_FAILURE(ConnectUdp());
    EXPECT_EQ(dlg->m_nUdpPort, udp.Port());
    EXPECT_EQ(dlg->m_dwIpAddress, 0x7F000001u);
    EXPECT_THAT(LogLines(*dlg), ElementsAre(DEVICE_CONNECTED, VERSION_1_2));
    dlg->m_btnLoadHexFile->click();
    dlg->m_btnWriteHexFile->click();
    ASSERT_TRUE(WaitForLogLine(VERIFY_OK, 30s)) << "log: " << dlg->m_strLog;
    EXPECT_THAT(LogLines(*dlg), ElementsAre(DEVICE_CONNECTED, VERSION_1_2, HEX_LOADED, FLASH_ERASED,
                                            PROGRAMMING_COMPLETED, VERIFY_OK));
    EXPECT_EQ(udpDevice.EraseCount(), 1u);
    EXPECT_EQ(backend.OpenAttempts(endpoint.Path()), 0);
    EXPECT_THAT(boxes.Texts(), IsEmpty());
}

// Marks the engine's worker as the thread whose allocations count, from its first turn that
// touches the link on.
class CountWorkerAllocations : public LinkTraceSink {
public:
    void OnLinkBytes(bool, const uint8_t*, uint16_t) override { CountAllocationsOnThisThread(); }
};

// The worker's whole path, from the version request to the verify answer posted to the window,
// allocates nothing: buffers are fixed and posted messages travel through a fixed ring.
TEST_F(UdpTest, TheWorkerAllocatesNothingThroughAWholeUpdate) {
    CountWorkerAllocations marker;
    dlg->m_engine.SetLinkTrace(&marker);
    ASSERT_NO_FATAL_FAILURE(ConnectUdp());
    dlg->m_btnLoadHexFile->click();
    dlg->m_btnWriteHexFile->click();
    ASSERT_TRUE(WaitForLogLine(VERIFY_OK, 30s)) << "log: " << dlg->m_strLog;
    EXPECT_EQ(CountedAllocations(), 0u);
    dlg->m_btnConnect->click(); // disconnect: the worker stops before the marker goes
}

TEST_F(UdpTest, UsbRemovalDoesNotDisconnectUdp) {
    ASSERT_NO_FATAL_FAILURE(ConnectUdp());
    // Even for the path of the USB device last opened.
    PlugDevice();
    ASSERT_EQ(dlg->m_engine.m_hid.Open(OSTREL_USB_VID, OSTREL_USB_PID, nullptr), 1);
    dlg->m_engine.m_hid.Close();
    PostedMessage removal;
    removal.message = WM_DEVICECHANGE;
    removal.wParam = DBT_DEVICEREMOVECOMPLETE;
    removal.lParam = DBT_DEVTYP_DEVICEINTERFACE;
    removal.SetData(reinterpret_cast<const uint8_t*>(endpoint.Path().data()),
                    endpoint.Path().size());
    dlg->GetSafeHwnd()->Post(removal);
    PumpEvents(200ms);
    EXPECT_EQ(dlg->m_bConnected, 1);
    EXPECT_THAT(LogLines(*dlg), ElementsAre(DEVICE_CONNECTED, VERSION_1_2));
}

} // namespace
} // namespace ostrel::test
