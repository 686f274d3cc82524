// The window on a real X server while Connect tries again a USB device that refuses access:
// another program's window covers it and goes away, and the window paints itself again.
#include <QPushButton>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/SystemNames.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/ui/XDesktop.h"
#include "ui/QuorlinDlg.h"

namespace ostrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A colour nothing in the window has.
constexpr uint32_t MAGENTA = 0xFF00FF;

TEST(RefusedOpenOnDesktopTest, WindowPaintsAgainWhileTheDeviceIsTriedAgain) {
    sim::Device device;
    sim::HidEndpoint endpoint{device};
    sim::SimHidBackend backend;
    MessageBoxRecorder boxes{IDOK};
    backend.AddDevice(endpoint);
    backend.RefuseOpen(endpoint.Path(), EACCES);

    CQuorlinDlg dlg(nullptr, EngineServices::WithHidBackend(&backend));
    dlg.Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::qWait(300);
    XClient x;
    const ScreenRect inside = x.Geometry(dlg.winId());
    ASSERT_GT(inside.width * inside.height, 0);
    ASSERT_EQ(x.CountPixels(inside, MAGENTA), 0);

    // Another client covers the window once Connect is waiting to try again, then goes, and
    // looks at the screen until the window has painted itself again (or a second has passed):
    // still inside Connect, which tries for 1.5 s. Looking more than once keeps a slow, busy
    // display server from failing the test; a window that does not paint never passes it.
    std::atomic<bool> connectReturned{false};
    int covered = -1;
    int leftOver = -1;
    bool lookedDuringConnect = false;
    std::thread other([&] {
        XClient otherClient;
        if (!PollUntil([&] { return backend.OpenAttempts(endpoint.Path()) >= 2; }, 5s))
            return;
        const XWindowId cover = otherClient.Cover(inside, MAGENTA);
        covered = otherClient.CountPixels(inside, MAGENTA);
        std::this_thread::sleep_for(100ms);
        otherClient.Uncover(cover);
        PollUntil(
            [&] {
                leftOver = otherClient.CountPixels(inside, MAGENTA);
                lookedDuringConnect = !connectReturned;
                return leftOver == 0 || !lookedDuringConnect;
            },
            1000ms);
    });
    dlg.m_btnConnect->click();
    connectReturned = true;
    other.join();

    EXPECT_EQ(covered, inside.width * inside.height);
    ASSERT_TRUE(lookedDuringConnect) << "Connect ended before the screen was looked at";
    EXPECT_EQ(leftOver, 0) << "the window did not paint itself again";
    EXPECT_THAT(boxes.Texts(), ElementsAre(HasSubstr("cannot be opened: permission denied")));
}

} // namespace
} // namespace ostrel::test
