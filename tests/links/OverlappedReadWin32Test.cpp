// The overlapped read under the Windows HID backend, on a real overlapped handle: the read end
// of a message-mode named pipe, whose writer delivers 65-byte messages (a report ID and 64 data
// bytes, as an input report comes) at chosen moments.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "links/OverlappedReadWin32.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t REPORT_SIZE = 65;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// Report number n: ID 0, then n in the first four data bytes and a pattern of n behind it.
std::vector<uint8_t> Report(uint32_t n) {
    std::vector<uint8_t> report(REPORT_SIZE);
    report[0] = 0;
    std::memcpy(report.data() + 1, &n, sizeof n);
    for (uint32_t i = 5; i < REPORT_SIZE; ++i)
        report[i] = static_cast<uint8_t>(n * 7 + i);
    return report;
}

uint32_t NumberOf(const uint8_t* report) {
    uint32_t n = 0;
    std::memcpy(&n, report + 1, sizeof n);
    return n;
}

// A pipe in message mode: the test writes whole reports into one end, the read under test
// takes them from the other, opened for overlapped reading as the HID backend opens a device.
class OverlappedReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        const std::string name = "\\\\.\\pipe\\ostrel-overlapped-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(serial++);
        // Room for every report a test writes before any is read.
        m_writer =
            CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1,
                             64 * REPORT_SIZE, 0, 0, nullptr);
        ASSERT_NE(m_writer, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        m_reader = CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(m_reader, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        DWORD mode = PIPE_READMODE_MESSAGE;
        ASSERT_TRUE(SetNamedPipeHandleState(m_reader, &mode, nullptr, nullptr));
        ASSERT_FALSE(ConnectNamedPipe(m_writer, nullptr));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
        m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(m_wake, nullptr);
    }

    void TearDown() override {
        if (m_writer != INVALID_HANDLE_VALUE)
            CloseHandle(m_writer);
        if (m_reader != INVALID_HANDLE_VALUE)
            CloseHandle(m_reader);
        if (m_wake != nullptr)
            CloseHandle(m_wake);
    }

    void Write(uint32_t n) {
        const std::vector<uint8_t> report = Report(n);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(m_writer, report.data(), REPORT_SIZE, &written, nullptr));
        ASSERT_EQ(written, REPORT_SIZE);
    }

    HANDLE m_writer = INVALID_HANDLE_VALUE;
    HANDLE m_reader = INVALID_HANDLE_VALUE;
    HANDLE m_wake = nullptr;
};

// How one read's wait ends: a report already there, one that comes during the wait, the
// wake-up, or the time-out. Whichever it was, no read is left pending: the report written
// after it is the next read's, whole.
struct WaitCase {
    const char* name;
    int reportAtMs; // -1: none; 0: before the read starts
    int wakeAtMs;   // -1: none
    int expected;   // what Read returns
    long minMs;     // bounds of the read's time
    long maxMs;
};

class OverlappedReadWaitTest : public OverlappedReadTest,
                               public ::testing::WithParamInterface<WaitCase> {};

TEST_P(OverlappedReadWaitTest, ReadEndsAsItsWaitEndsAndLeavesNothingPending) {
    const WaitCase c = GetParam();
    COverlappedRead read(m_reader);
    ASSERT_TRUE(read.IsValid());
    if (c.reportAtMs == 0)
        Write(1);
    std::thread late([&] {
        if (c.reportAtMs > 0) {
            Sleep(static_cast<DWORD>(c.reportAtMs));
            Write(1);
        }
        if (c.wakeAtMs >= 0) {
            Sleep(static_cast<DWORD>(c.wakeAtMs));
            SetEvent(m_wake);
        }
    });
    uint8_t buffer[REPORT_SIZE] = {};
    const auto start = Clock::now();
    const int got = read.Read(buffer, REPORT_SIZE, 400, m_wake);
    const long elapsed = ElapsedMs(start);
    late.join();

    EXPECT_EQ(got, c.expected);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LE(elapsed, c.maxMs);
    if (got == static_cast<int>(REPORT_SIZE)) {
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + REPORT_SIZE), Report(1));
    }

    Write(2);
    uint8_t next[REPORT_SIZE] = {};
    ASSERT_EQ(read.Read(next, REPORT_SIZE, 1000, m_wake), static_cast<int>(REPORT_SIZE));
    EXPECT_EQ(std::vector<uint8_t>(next, next + REPORT_SIZE), Report(2));
}

// The upper bounds leave room for a busy machine; the wait itself is 400 ms.
INSTANTIATE_TEST_SUITE_P(
    Ends, OverlappedReadWaitTest,
    ::testing::Values(WaitCase{"ReportAlreadyThere", 0, -1, REPORT_SIZE, 0, 200},
                      WaitCase{"ReportDuringTheWait", 60, -1, REPORT_SIZE, 40, 300},
                      WaitCase{"WakeUp", -1, 60, 0, 40, 300},
                      WaitCase{"TimeOut", -1, -1, 0, 380, 1500}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed read says so: here the writer has gone, as a device that has been unplugged.
TEST_F(OverlappedReadTest, ReadFromAClosedPipeFails) {
    COverlappedRead read(m_reader);
    CloseHandle(m_writer);
    m_writer = INVALID_HANDLE_VALUE;
    uint8_t buffer[REPORT_SIZE];
    EXPECT_EQ(read.Read(buffer, REPORT_SIZE, 100, m_wake), -1);
}

// The moment the late-completion handling is for, made on purpose: the report arrives after
// the wait has ended (by its time-out, or by the wake-up) and before the cancel, and the read
// has completed with it. It is delivered, once: the read after it finds nothing.
TEST_F(OverlappedReadTest, AReadCompletedBetweenTheWaitsEndAndTheCancelIsDelivered) {
    for (const bool woken : {false, true}) {
        SCOPED_TRACE(woken ? "ended by the wake-up" : "ended by the time-out");
        COverlappedRead read(m_reader);
        bool completed = false;
        read.SetWaitEndedHook([&](void* done) {
            Write(7);
            completed = WaitForSingleObject(static_cast<HANDLE>(done), 2000) == WAIT_OBJECT_0;
        });
        if (woken)
            SetEvent(m_wake);
        uint8_t buffer[REPORT_SIZE] = {};
        EXPECT_EQ(read.Read(buffer, REPORT_SIZE, 20, m_wake), static_cast<int>(REPORT_SIZE));
        EXPECT_TRUE(completed) << "the pipe did not complete the read";
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + REPORT_SIZE), Report(7));

        read.SetWaitEndedHook(nullptr);
        EXPECT_EQ(read.Read(buffer, REPORT_SIZE, 20, nullptr), 0);
    }
}

// Reports that arrive while short waits keep running out, many of them just as one ends and
// the read is being cancelled: every report is read, once, in order. A read that completed
// between the end of its wait and the cancel must be delivered, not dropped.
TEST_F(OverlappedReadTest, NoReportIsLostWhenItArrivesAsAWaitRunsOut) {
    constexpr uint32_t REPORTS = 400;
    COverlappedRead read(m_reader);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (uint32_t n = 0; n < REPORTS; ++n) {
            Write(n);
            // Between one and two waits of the reader apart, so that the moments of arrival
            // sweep across the waits' ends.
            Sleep(1 + n % 2);
        }
        writing = false;
    });

    std::vector<uint32_t> received;
    auto quiet = Clock::now();
    // 1 ms waits, back to back, as a reader that looks for other work between reads makes.
    while (writing || ElapsedMs(quiet) < 500) {
        uint8_t buffer[REPORT_SIZE];
        const int got = read.Read(buffer, REPORT_SIZE, 1, m_wake);
        if (got < 0) {
            ADD_FAILURE() << "the read failed";
            // The writer's next writes fail rather than wait for a reader.
            CloseHandle(m_reader);
            m_reader = INVALID_HANDLE_VALUE;
            break;
        }
        if (got == static_cast<int>(REPORT_SIZE)) {
            received.push_back(NumberOf(buffer));
            quiet = Clock::now();
        }
    }
    writer.join();

    std::vector<uint32_t> expected(REPORTS);
    for (uint32_t n = 0; n < REPORTS; ++n)
        expected[n] = n;
    ASSERT_EQ(received.size(), expected.size()) << "reports lost";
    EXPECT_EQ(received, expected);
}

} // namespace
