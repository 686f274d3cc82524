// ostrel-flash's session when the USB device goes away mid-write, as Windows reports it: the
// system's WM_DEVICECHANGE with the device interface's path, sent to the removal monitor's
// window (registered with RegisterDeviceNotification when the link opened), with the simulated
// device behind the HID seam. Wine has no device to remove, so the test sends what the system
// would.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "cli/Commands.h"
#include "cli/DeviceCommand.h"
#include "cli/Reporter.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"

namespace {

using namespace std::chrono_literals;

// A device interface path as SetupAPI gives it; the system's notice may spell it in capitals.
const std::string DEVICE_PATH =
    "\\\\?\\hid#vid_1209&pid_4f54#7&2a1b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A pipe whose writing end is a C runtime descriptor for the reporter, read by a thread.
class CapturedOutput {
public:
    CapturedOutput() {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
        m_read = read;
        m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_BINARY);
        m_reader = std::thread([this] {
            char buffer[1024];
            DWORD got = 0;
            while (ReadFile(m_read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                std::lock_guard lock(m_mutex);
                m_text.append(buffer, got);
            }
        });
    }
    ~CapturedOutput() {
        Finish();
        CloseHandle(m_read);
    }
    // Everything written, once the writer is done: closing the writing end lets the reader
    // drain the pipe and end. Text() alone may still miss what the reader has not taken yet.
    std::string Finish() {
        if (m_fd >= 0) {
            _close(m_fd);
            m_fd = -1;
            m_reader.join();
        }
        return Text();
    }
    int Fd() const { return m_fd; }
    std::string Text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
        for (const auto end = std::chrono::steady_clock::now() + timeout;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
            if (Text().find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    HANDLE m_read = nullptr;
    int m_fd = -1;
    std::mutex m_mutex;
    std::string m_text;
    std::thread m_reader;
};

// What the system sends the registered window when a device interface goes.
void SendRemovalAsTheSystemDoes(const std::string& path) {
    HWND monitor = FindWindowExA(HWND_MESSAGE, nullptr, "OstrelRemovalMonitor", nullptr);
    ASSERT_NE(monitor, nullptr) << "no removal monitor window";
    std::string storage(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + path.size(), '\0');
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(storage.data());
    broadcast->dbcc_size = static_cast<DWORD>(storage.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(broadcast->dbcc_name, path.c_str(), path.size() + 1);
    SendMessageA(monitor, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                 reinterpret_cast<LPARAM>(broadcast));
}

struct RemovalCase {
    const char* what;
    std::string removedPath;
    ostrel::cli::Outcome outcome;
    const char* line; // the session's last log line
};

class RemovalDuringWrite : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalDuringWrite, EndsAsOnLinux) {
    const RemovalCase& c = GetParam();
    ostrel::sim::Device device;
    // The erase answer is held back long enough for the device to go first.
    device.SetFaultPlan({ostrel::sim::Fault{ostrel::sim::FaultKind::delay_replies, 1500, 2}});
    ostrel::sim::HidEndpoint endpoint(device, DEVICE_PATH);
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);

    CapturedOutput output;
    ostrel::cli::Options options;
    options.hidBackend = &backend;
    ostrel::cli::Reporter reporter(
        ostrel::cli::Reporter::Settings{output.Fd(), output.Fd(), false, false, false});
    ostrel::cli::DeviceCommand session(*ostrel::cli::FindCommand("write"), options, reporter);
    auto result = std::async(std::launch::async, [&] { return session.Run(); });
    ASSERT_TRUE(output.WaitFor("Bootloader Firmware Version: 1.2\n", 5s)) << output.Text();
    SendRemovalAsTheSystemDoes(c.removedPath);
    const ostrel::cli::Outcome outcome = result.get();
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_EQ(ostrel::cli::ExitCodeOf(outcome), c.outcome == ostrel::cli::Outcome::success ? 0 : 3);
    const std::string text = output.Finish();
    EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos)
        << c.what << ": " << text;
    if (c.outcome != ostrel::cli::Outcome::success) {
        EXPECT_EQ(text.find("Flash Erased"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemovalDuringWrite,
    ::testing::Values(
        RemovalCase{"the open device, spelt in capitals", Upper(DEVICE_PATH),
                    ostrel::cli::Outcome::device_removed, "Device disconnected"},
        RemovalCase{
            "another device",
            "\\\\?\\HID#VID_1234&PID_5678#7&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
            ostrel::cli::Outcome::success, "Verification successfull"}),
    [](const auto& info) { return std::string(info.index == 0 ? "OpenDevice" : "OtherDevice"); });

} // namespace
