// The pieces of the output path on their own: the reporter's three forms, the trace line and
// the message queue between the worker and the main loop.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/LinkTrace.h"
#include "cli/OfflineCommands.h"
#include "cli/Reporter.h"
#include "platform/MessageQueue.h"
#include "platform/SystemNames.h"
#include "tests/cli/CliHarness.h"

namespace ostrel::clitest {
namespace {

using cli::Outcome;
using cli::Reporter;

// Two memory files standing in for standard output and standard error (not terminals).
class ReporterTest : public testing::Test {
protected:
    // Runs after the test body has ended, so a reporter local to that body is gone before its
    // descriptors are closed.
    ~ReporterTest() override {
        ::close(m_out);
        ::close(m_err);
    }
    // The values are positional: the two descriptors, then json and quiet. Those two are
    // neighbouring bools, so swapping them still compiles and shows up only in the output the
    // tests compare.
    Reporter::Settings Settings(bool json, bool quiet) const {
        return Reporter::Settings{m_out, m_err, json, quiet, false};
    }
    // Returns everything written since the test began, not just what is new since the last call.
    std::string Out() const { return Read(m_out); }
    std::string Err() const { return Read(m_err); }

    // Every kind of event once, in a fixed order.
    static void ReportEverything(Reporter& reporter) {
        // The JSON test below picks these events out by index, and the text tests compare the
        // whole output, so adding or moving a call here means updating them all.
        reporter.Log("Device connected");
        reporter.Progress("records", 5, 10);
        // The line break inside the message is deliberate: the text form has to fold "\r\n" into
        // one space, giving "opened. Install" on a single line.
        reporter.Error("USB Device ... present at /dev/hidraw0 but cannot be opened.\r\nInstall");
        // The third argument matters only to the JSON form, where its fields join the event's own
        // object; the text form prints just the sentence.
        reporter.Line("summary", "Wrote 10 bytes in 1.00 s (0.0 KiB/s)", {{"bytes", 10}});
        // Unlike Log, this gets through quiet mode. It still goes to standard output, and in JSON
        // it is a "log" event marked with "failure": true.
        reporter.LogFailure("Verification failed");
        reporter.Result("write", Outcome::verification_failed);
    }

private:
    // Seeking to the end yields the size and leaves the offset there, and pread takes its own
    // offset without moving the file's. A reporter can therefore go on writing after a read, and
    // its output is appended.
    static std::string Read(int fd) {
        std::string text(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        [[maybe_unused]] ssize_t got = ::pread(fd, text.data(), text.size(), 0);
        return text;
    }
    // GoogleTest builds a new fixture for each test, so every test starts with two empty files.
    int m_out = ::memfd_create("out", MFD_CLOEXEC);
    int m_err = ::memfd_create("err", MFD_CLOEXEC);
};

TEST_F(ReporterTest, TextPutsLogOnStdoutAndErrorsOnStderrAsSingleLines) {
    Reporter reporter(Settings(false, false));
    EXPECT_FALSE(reporter.ShowsBar()); // a memory file is no terminal
    ReportEverything(reporter);
    // Progress and Result leave no trace here: there is no bar to draw, and the result is an event
    // of the JSON form only.
    EXPECT_EQ(Out(),
              "Device connected\nWrote 10 bytes in 1.00 s (0.0 KiB/s)\nVerification failed\n");
    EXPECT_EQ(Err(), "USB Device ... present at /dev/hidraw0 but cannot be opened. Install\n");
}

TEST_F(ReporterTest, QuietKeepsOnlyFailuresAndErrors) {
    Reporter reporter(Settings(false, true));
    ReportEverything(reporter);
    EXPECT_EQ(Out(), "Verification failed\n");
    EXPECT_EQ(Err(), "USB Device ... present at /dev/hidraw0 but cannot be opened. Install\n");
}

TEST_F(ReporterTest, QuietJsonKeepsOnlyFailuresErrorsAndTheResult) {
    Reporter reporter(Settings(true, true));
    ReportEverything(reporter);
    std::vector<std::string> events;
    // parse throws on anything but one complete JSON value, so this also checks that no event is
    // spread over several lines.
    for (const std::string& line : SplitLines(Out()))
        events.push_back(nlohmann::json::parse(line)["event"]);
    // The "log" here is the LogFailure call, since it comes after "error"; the plain Log would
    // have come before it.
    EXPECT_EQ(events, (std::vector<std::string>{"error", "log", "result"}));
}

TEST_F(ReporterTest, JsonWritesOneObjectPerEventEndingWithTheResult) {
    Reporter reporter(Settings(true, false));
    ReportEverything(reporter);
    // The byte 0xff never occurs in UTF-8, and nlohmann's dump throws on such text by default.
    // This also shows that a reporter still accepts events after Result.
    reporter.Log(std::string("bad \xff byte")); // not UTF-8: replaced, not thrown
    EXPECT_EQ(Err(), "");
    std::vector<nlohmann::json> events;
    for (const std::string& line : SplitLines(Out()))
        events.push_back(nlohmann::json::parse(line));
    // Six events from ReportEverything and the extra Log make seven. The check is fatal because
    // the indexing below relies on it.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0], (nlohmann::json{{"event", "log"}, {"text", "Device connected"}}));
    EXPECT_EQ(events[1],
              (nlohmann::json{
                  {"event", "progress"}, {"unit", "records"}, {"position", 5}, {"range", 10}}));
    EXPECT_EQ(events[2]["event"], "error");
    EXPECT_EQ(events[3]["event"], "summary");
    EXPECT_EQ(events[3]["bytes"], 10);
    EXPECT_EQ(
        events[4],
        (nlohmann::json{{"event", "log"}, {"text", "Verification failed"}, {"failure", true}}));
    EXPECT_EQ(events[5], (nlohmann::json{{"event", "result"},
                                         {"command", "write"},
                                         {"outcome", "verification_failed"},
                                         {"exit_code", 1}}));
    EXPECT_EQ(events[6]["event"], "log");
}

TEST_F(ReporterTest, RepeatedProgressIsReportedOnce) {
    Reporter reporter(Settings(true, false));
    reporter.Progress("records", 1, 10);
    reporter.Progress("records", 1, 10);
    reporter.Progress("records", 2, 10);
    reporter.Progress("records", 0, 0); // no range: nothing to show
    // The first 1 of 10 and the 2 of 10 are written; the repeat and the call with range 0 are not.
    EXPECT_EQ(SplitLines(Out()).size(), 2u);
}

// A built-in port, an adapter that tells everything, and one that tells nothing of itself.
const std::vector<SerialPortInfo> SERIAL_PORTS = {
    {"/dev/ttyS0", false, 0, 0, "", "", "", ""},
    {"/dev/ttyUSB10", true, 0x0403, 0x6001, "A10K3", "FTDI", "FT232R \"USB\" UART", "1-2.3"},
    {"/dev/ttyACM0", true, 0x1209, 0x0001, "", "", "", ""},
};

TEST_F(ReporterTest, SerialPortsLineUpAndAdaptersCarryTheirUsbFields) {
    Reporter text(Settings(false, false));
    EXPECT_EQ(cli::ReportSerialPorts(SERIAL_PORTS, text), Outcome::success);
    const std::vector<std::string> lines = SplitLines(Out());
    ASSERT_EQ(lines.size(), 3u) << Out();
    // The longest path, "/dev/ttyUSB10", has 13 characters and two spaces follow it, so every
    // second column starts after 15: this 10-character path gets five spaces, and the 12-character
    // one below gets three.
    EXPECT_EQ(lines[0], "/dev/ttyS0     not on USB");
    // Quotes inside a value are printed as they are, not escaped, so this form is for reading; the
    // JSON form is the one to parse.
    EXPECT_EQ(lines[1], "/dev/ttyUSB10  VID=0x0403 PID=0x6001  serial=\"A10K3\"  location=1-2.3  "
                        "manufacturer=\"FTDI\"  product=\"FT232R \"USB\" UART\"");
    // An adapter with empty strings still shows every field: quoted ones as "", the unquoted
    // location as a dash.
    EXPECT_EQ(lines[2], "/dev/ttyACM0   VID=0x1209 PID=0x0001  serial=\"\"  location=-  "
                        "manufacturer=\"\"  product=\"\"");
    EXPECT_EQ(Err(), "");
}

TEST_F(ReporterTest, SerialPortsInJsonAreOneObjectEachWithNullIdsOffUsb) {
    Reporter json(Settings(true, false));
    cli::ReportSerialPorts(SERIAL_PORTS, json);
    const std::vector<std::string> lines = SplitLines(Out());
    ASSERT_EQ(lines.size(), 3u) << Out();
    // The text field repeats the line of the text form, padding included. The IDs are null rather
    // than 0, which keeps a port off USB apart from an adapter.
    const nlohmann::json builtIn = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(builtIn, (nlohmann::json{{"event", "serial_port"},
                                       {"text", "/dev/ttyS0     not on USB"},
                                       {"path", "/dev/ttyS0"},
                                       {"usb", false},
                                       {"vendor_id", nullptr},
                                       {"product_id", nullptr},
                                       {"serial_number", ""},
                                       {"manufacturer", ""},
                                       {"product", ""},
                                       {"location", ""}}));
    const nlohmann::json adapter = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(adapter["usb"], true);
    // The IDs are JSON numbers, not hex strings: 0x0403 is written as 1027.
    EXPECT_EQ(adapter["vendor_id"], 0x0403);
    EXPECT_EQ(adapter["product_id"], 0x6001);
    EXPECT_EQ(adapter["serial_number"], "A10K3");
    EXPECT_EQ(adapter["manufacturer"], "FTDI");
    EXPECT_EQ(adapter["product"], "FT232R \"USB\" UART");
    EXPECT_EQ(adapter["location"], "1-2.3");
}

TEST_F(ReporterTest, NoSerialPortIsSaidOnStandardErrorAndIsNoDevice) {
    Reporter text(Settings(false, false));
    EXPECT_EQ(cli::ReportSerialPorts({}, text), Outcome::no_device);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "no serial port is present\n");
}

// A pseudo-terminal is no port of the device manager's, so what the program lists here is
// whatever this machine has: the run must show exactly the ports the catalog finds.
TEST(ListSerial, TheProgramListsThePortsTheSystemKnows) {
    std::vector<std::string> expected;
    for (const SerialPortInfo& port : SystemSerialPorts())
        expected.push_back(port.path);
    const FlashRun run = RunFlash({"--json", "list", "--serial"});
    std::vector<nlohmann::json> events;
    for (const std::string& line : run.OutLines())
        events.push_back(nlohmann::json::parse(line));
    ASSERT_FALSE(events.empty()) << run.err;
    EXPECT_EQ(events.back()["event"], "result");
    // A machine without ports is a valid case too: the program must then exit with 3, and the list
    // compared below is empty.
    EXPECT_EQ(run.exitCode, expected.empty() ? 3 : 0);
    std::vector<std::string> listed;
    // Stops before the last event, the result checked above. Events of other kinds are skipped,
    // and the paths must come in the catalog's order.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (events[i]["event"] == "serial_port")
            listed.push_back(events[i]["path"]);
    }
    EXPECT_EQ(listed, expected);
}

TEST(OneLine, JoinsEveryRunOfLineBreaksWithOneSpace) {
    // A break at the start or end of the text adds no space, so "d\n" ends as "d".
    EXPECT_EQ(cli::OneLine("a\nb\r\nc\n\nd\n"), "a b c d");
    EXPECT_EQ(cli::OneLine("\nlead"), "lead");
    EXPECT_EQ(cli::OneLine("plain"), "plain");
}

TEST(LinkTracer, FormatsDirectionLengthAndHexBytes) {
    char line[128];
    const uint8_t frame[] = {0x01, 0x01, 0x21, 0x10, 0x04};
    // The time is rounded to three decimals and right-aligned in ten characters, so 12.3456
    // becomes four spaces and "12.346". The string is built from the returned size, so the test
    // does not depend on a terminating zero.
    const size_t size = cli::LinkTracer::FormatLine(line, sizeof line, 12.3456, true, frame, 5);
    EXPECT_EQ(std::string(line, size), "[    12.346 ms] TX   5: 01 01 21 10 04\n");
    const size_t rx = cli::LinkTracer::FormatLine(line, sizeof line, 0.0, false, frame, 2);
    EXPECT_EQ(std::string(line, rx), "[     0.000 ms] RX   2: 01 01\n");
}

TEST(LinkTracer, AFrameLongerThanTheLineIsCutAndNeverOverrunsIt) {
    std::vector<uint8_t> frame(TX_FRAME_SIZE, 0xAB);
    // A byte takes three characters, a space and two hex digits. The last capacity thus holds the
    // whole frame with 64 characters left for the prefix and the newline, while the smaller ones
    // force a cut marked with " ...".
    for (const size_t capacity : {size_t{64}, size_t{100}, size_t{TX_FRAME_SIZE * 3 + 64}}) {
        // The 16 extra characters keep a '#' just beyond the capacity handed to FormatLine, so an
        // overrun changes it without leaving the vector.
        std::vector<char> line(capacity + 16, '#');
        const size_t size =
            cli::LinkTracer::FormatLine(line.data(), capacity, 99999.0, false, frame.data(),
                                        static_cast<uint16_t>(frame.size()));
        ASSERT_LE(size, capacity);
        EXPECT_EQ(line[size - 1], '\n');
        EXPECT_EQ(line[capacity], '#'); // nothing written past the capacity
        const std::string text(line.data(), size);
        if (capacity < TX_FRAME_SIZE * 3)
            EXPECT_NE(text.find(" ...\n"), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("..."), std::string::npos);
    }
}

PostedMessage Numbered(uintptr_t n) {
    PostedMessage message;
    message.message = WM_LOADER_RESPONSE;
    message.wParam = n;
    return message;
}

// The number travels in lParam because wParam already holds the device event code; Numbered uses
// wParam instead.
PostedMessage RemovalNotice(intptr_t n) {
    PostedMessage message;
    message.message = WM_DEVICECHANGE;
    message.wParam = DBT_DEVICEREMOVECOMPLETE;
    message.lParam = n;
    return message;
}

// A full queue drops the removal monitor's notices, never the engine's outcome that the main
// loop waits for.
TEST(MessageQueue, DeliversInOrderAndKeepsTheOutcomeWhenFullOfNotices) {
    MessageQueue queue;
    // The first CAPACITY notices are kept and the three that come after are refused, so the queue
    // holds numbers 0 to CAPACITY - 1.
    for (intptr_t n = 0; n < static_cast<intptr_t>(MessageQueue::CAPACITY) + 3; ++n)
        queue.Post(RemovalNotice(n));
    EXPECT_EQ(queue.Dropped(), 3u);
    queue.Post(Numbered(7));
    EXPECT_EQ(queue.Dropped(), 4u); // the newest notice made room
    PostedMessage message;
    // Notice CAPACITY - 1 gave its place to the outcome, so 0 to CAPACITY - 2 come out in order,
    // followed by the outcome. A zero timeout is enough, as everything is already queued.
    for (intptr_t n = 0; n < static_cast<intptr_t>(MessageQueue::CAPACITY) - 1; ++n) {
        ASSERT_TRUE(queue.Wait(message, std::chrono::milliseconds(0)));
        EXPECT_EQ(message.message, WM_DEVICECHANGE);
        EXPECT_EQ(message.lParam, n);
    }
    ASSERT_TRUE(queue.Wait(message, std::chrono::milliseconds(0)));
    EXPECT_EQ(message.message, WM_LOADER_RESPONSE);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(queue.Wait(message, std::chrono::milliseconds(0)));
}

TEST(MessageQueue, WaitWakesForAMessagePostedByAnotherThread) {
    MessageQueue queue;
    PostedMessage message;
    const auto start = std::chrono::steady_clock::now();
    // With nothing posted, Wait must return false, and not before the full timeout has passed.
    EXPECT_FALSE(queue.Wait(message, std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    PostedMessage sent = Numbered(7);
    const uint8_t data[] = {0x34, 0x12};
    sent.SetData(data, 2);
    // The delay gives the main thread time to block in Wait first, so that the post has to wake
    // it. The five seconds below are only an upper limit. The thread uses queue and sent by
    // reference, so both must outlive it.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post(sent);
    });
    ASSERT_TRUE(queue.Wait(message, std::chrono::seconds(5)));
    poster.join();
    EXPECT_EQ(message.wParam, 7u);
    ASSERT_EQ(message.dataLength, 2);
    EXPECT_EQ(message.data[0], 0x34);
    EXPECT_EQ(message.data[1], 0x12);
}

} // namespace
} // namespace ostrel::clitest
