// The update session over a real link (UDP on loopback) to the simulated device: the typed events
// and the log's lines that every front end turns into its own output, for Write Hex File's plan
// against a device with one fault each.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/UpdateSession.h"
#include "sim/Device.h"
#include "tests/support/Loopback.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimDeviceOnLoopback.h"

namespace {

using namespace std::chrono_literals;
using ostrel::sim::Fault;
using ostrel::sim::FaultKind;
using ostrel::test::MessageRecorder;

struct Recorder : UpdateObserver {
    void OnLogLine(const std::string& line, bool failure) override {
        lines.push_back(failure ? "! " + line : line);
    }
    void OnUpdateEvent(UpdateEvent event) override { events.emplace_back(NameOf(event)); }
    std::vector<std::string> lines;
    std::vector<std::string> events;
};

struct Case {
    const char* name;
    ostrel::sim::FaultPlan faults;
    std::vector<std::string> events;
    std::string lastLine;
};

TEST(UpdateSession, WriteHexFileReportsEachStepAsAnEventAndItsLine) {
    const Case cases[] = {
        {"clean",
         {},
         {"connected", "erased", "programmed", "verified"},
         "Verification successfull"},
        {"flash differs",
         {{FaultKind::corrupt_before_verify, 100}},
         {"connected", "erased", "programmed", "verify_failed"},
         "! Verification failed"},
        {"erase unanswered",
         {{FaultKind::drop_replies, 3, CMD_ERASE}},
         {"connected", "no_response"},
         "! No Response from the device. Operation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostrel::sim::Device device;
        device.SetFaultPlan(c.faults);
        ostrel::test::SimUdpDevice endpoint{device};
        MessageRecorder window;
        Recorder observer;
        CUpdateSession session(observer, {}, ConnectionPolicy{false});
        CLoaderEngine& engine = session.Engine();
        ASSERT_EQ(session.Connect(LinkTarget::Udp(ostrel::test::Ipv4("127.0.0.1"), endpoint.Port()),
                                  &window),
                  ConnectResult::waiting);
        // Erase and verify get short time-outs, so that the unanswered case ends soon.
        const LoaderRequest plan[] = {
            {CMD_ERASE, 3, 300}, {CMD_PROGRAM, 3, 500}, {CMD_VERIFY, 3, 1000}};
        bool ended = false;
        const auto limit = std::chrono::steady_clock::now() + 20s;
        for (std::size_t handled = 0; !ended;) {
            std::vector<MessageRecorder::Entry> entries = window.Entries();
            if (entries.size() <= handled) {
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no outcome came";
                std::this_thread::sleep_for(5ms);
                continue;
            }
            const PostedMessage next = entries[handled++].message;
            const std::size_t eventsBefore = observer.events.size();
            session.OnPosted(next);
            ASSERT_EQ(observer.events.size(), eventsBefore + 1);
            const std::string& event = observer.events.back();
            if (event == "connected") {
                ASSERT_TRUE(engine.LoadFirmware());
                ASSERT_TRUE(session.BeginPlan(plan));
            }
            ended = session.PlanDone() || event == "no_response" || event == "verify_failed";
        }
        session.Disconnect();
        EXPECT_EQ(observer.events, c.events);
        ASSERT_FALSE(observer.lines.empty());
        EXPECT_EQ(observer.lines.front(), "Please reset device and invoke bootloader");
        EXPECT_EQ(observer.lines.back(), c.lastLine);
        EXPECT_EQ(session.PlanStep(), nullptr) << "a failure ends the plan";
    }
}

} // namespace
