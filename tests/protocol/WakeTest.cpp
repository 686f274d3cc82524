// The worker's waits end early: a request staged while the worker waits on a quiet link goes
// out at once, and a stop does not wait for the link's read time, on each of the three links.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "protocol/LoaderEngine.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "tests/support/Loopback.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimDeviceOnLoopback.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ostrel::test::MessageRecorder;

// The simulated device on one link, and the engine connected to it.
class LinkUnderTest {
public:
    explicit LinkUnderTest(int32_t type) : m_type(type) {
        switch (type) {
        case LINK_USB_HID:
            m_hid = std::make_unique<ostrel::sim::HidEndpoint>(device);
            m_backend.AddDevice(*m_hid);
            engine.m_hid.SetBackend(&m_backend);
            engine.OpenLink(LINK_USB_HID, 0, 0, OSTREL_USB_VID, OSTREL_USB_PID, 0, 0, &window);
            break;
        case LINK_SERIAL:
            m_pty = std::make_unique<ostrel::test::SimSerialDevice>(device);
            engine.OpenSerialPath(m_pty->PortPath().c_str(), 4);
            break;
        default:
            m_udp = std::make_unique<ostrel::test::SimUdpDevice>(device);
            engine.OpenLink(LINK_UDP, 0, 0, 0, 0, m_udp->Port(), ostrel::test::Ipv4("127.0.0.1"),
                            &window);
            break;
        }
    }
    ~LinkUnderTest() {
        engine.StopWorkerPromptly();
        engine.CloseLink();
    }

    ostrel::sim::Device device;
    MessageRecorder window;

private:
    int32_t m_type;
    ostrel::sim::SimHidBackend m_backend;
    std::unique_ptr<ostrel::sim::HidEndpoint> m_hid;
    std::unique_ptr<ostrel::test::SimSerialDevice> m_pty;
    std::unique_ptr<ostrel::test::SimUdpDevice> m_udp;

public:
    CLoaderEngine engine; // last: its worker stops before the device goes
};

// When the worker last finished writing a frame to the link.
class LastWrite final : public LinkTraceSink {
public:
    void OnLinkBytes(bool outgoing, const uint8_t*, uint16_t) override {
        if (outgoing)
            m_at.store(Clock::now().time_since_epoch().count());
    }
    Clock::time_point At() const { return Clock::time_point(Clock::duration(m_at.load())); }

private:
    std::atomic<Clock::rep> m_at{0};
};

struct LinkCase {
    const char* name;
    int32_t type;
};

class WakeTest : public ::testing::TestWithParam<LinkCase> {};

// Each request is staged 30 to 38 ms into a quiet spell, while the worker waits on the link
// (100 ms on USB HID, 5 ms on serial, 10 ms on UDP). The worker must have written it to the link
// within 2 ms: the median of five, so that one request held up by a busy machine does not
// decide. The spells differ by 2 ms so that the requests fall at different points of a read: a
// worker that waited out a 5 ms or 10 ms read would hold at least three of them up by 2 ms or
// more. The time is taken where the worker writes, not where the device reads, so that the way
// the test reaches the device (on Windows, a relay to the pseudo-terminal) does not count.
// A worker that waits out its reads is late in every round, while a machine busy with other work
// (under Wine, another program keeping the shared server busy) holds up a round now and then:
// up to three rounds are taken, and one on time is enough.
TEST_P(WakeTest, AStagedRequestGoesOutWithoutWaitingForTheLinksRead) {
    LinkUnderTest link(GetParam().type);
    ASSERT_TRUE(link.engine.IsLinkOpen(GetParam().type));
    LastWrite written;
    link.engine.SetLinkTrace(&written);
    ASSERT_TRUE(link.engine.StartWorker(&link.window));
    std::vector<std::vector<double>> rounds;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> lateMs;
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(30ms + i * 2ms);
            const auto staged = Clock::now();
            ASSERT_TRUE(link.engine.StageRequest(CMD_BOOTLOADER_VER, 3, 1000));
            ASSERT_TRUE(link.window.WaitFor(WM_LOADER_RESPONSE, 2s));
            lateMs.push_back(
                std::chrono::duration<double, std::milli>(written.At() - staged).count());
        }
        rounds.push_back(lateMs);
        std::sort(lateMs.begin(), lateMs.end());
        if (lateMs[2] < 2.0)
            return;
    }
    ADD_FAILURE() << "in no round was the median request written to the link within 2 ms; they "
                     "were written after "
                  << ::testing::PrintToString(rounds) << " ms";
}

TEST_P(WakeTest, APromptStopEndsTheWorkersWaitOnTheLink) {
    LinkUnderTest link(GetParam().type);
    ASSERT_TRUE(link.engine.StartWorker(&link.window));
    std::this_thread::sleep_for(30ms);
    const auto start = Clock::now();
    link.engine.StopWorkerPromptly();
    EXPECT_LT(Clock::now() - start, 30ms);
    EXPECT_TRUE(link.engine.m_workerExited);
    EXPECT_EQ(link.engine.m_pWorker, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Links, WakeTest,
                         ::testing::Values(LinkCase{"usb_hid", LINK_USB_HID},
                                           LinkCase{"serial", LINK_SERIAL},
                                           LinkCase{"udp", LINK_UDP}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
