// ostrel-flash.exe started as Explorer starts it, in a console window made for it alone, and as
// a shell starts it, in the shell's console. Wine gives a process started with
// CREATE_NEW_CONSOLE a console of its own, in a window on the test's virtual display, which
// takes keys written to its input.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "cli/ExplorerStart.h"
#include "platform/SystemNames.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's path as Windows names it: a shell takes a leading slash for a switch.
std::wstring WindowsPath(const char* path) {
    wchar_t full[MAX_PATH] = {};
    const std::wstring given(path, path + std::char_traits<char>::length(path));
    GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// A program in a new console, its standard output and error going to one pipe the test reads.
class ConsoleProgram {
public:
    explicit ConsoleProgram(std::wstring commandLine) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&m_output, &writeEnd, &inherit, 0))
            return;
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        m_started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &m_process);
        CloseHandle(writeEnd);
    }
    ~ConsoleProgram() {
        if (m_started) {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_process.hProcess, 99);
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
        if (m_output != nullptr)
            CloseHandle(m_output);
    }

    bool Started() const { return m_started; }
    const std::string& Output() const { return m_text; }

    // Reads the output until it holds `text`, or until the program has ended and said all, or
    // until the time is up. True when the output holds the text.
    bool ReadUntil(const std::string& text, std::chrono::milliseconds limit) {
        const Clock::time_point end = Clock::now() + limit;
        while (m_text.find(text) == std::string::npos && Clock::now() < end) {
            const bool ended = WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
            if (!ReadAvailable() && ended)
                break;
            Sleep(10);
        }
        return m_text.find(text) != std::string::npos;
    }

    // Waits for the program's end; its exit code, or nothing when it was still running.
    // The pipe is read meanwhile, so that a program with much to say is not held up by it.
    std::optional<DWORD> Wait(std::chrono::milliseconds limit) {
        const Clock::time_point end = Clock::now() + limit;
        while (WaitForSingleObject(m_process.hProcess, 10) == WAIT_TIMEOUT) {
            ReadAvailable();
            if (Clock::now() >= end)
                return std::nullopt;
        }
        while (ReadAvailable()) {
        }
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    // Presses a key in the program's console, as the user in front of its window would.
    bool PressKey() {
        // Attaching replaces this process's standard handles with the console's; the test's
        // own output must still reach the pipe CTest reads.
        const HANDLE saved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
        FreeConsole();
        bool pressed = false;
        if (AttachConsole(m_process.dwProcessId)) {
            HANDLE input =
                CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (input != INVALID_HANDLE_VALUE) {
                INPUT_RECORD key[2] = {};
                for (int i = 0; i < 2; ++i) {
                    key[i].EventType = KEY_EVENT;
                    key[i].Event.KeyEvent.bKeyDown = i == 0;
                    key[i].Event.KeyEvent.wRepeatCount = 1;
                    key[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
                    key[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
                }
                DWORD written = 0;
                pressed = WriteConsoleInputW(input, key, 2, &written) && written == 2;
                CloseHandle(input);
            }
            FreeConsole();
        }
        SetStdHandle(STD_INPUT_HANDLE, saved[0]);
        SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
        SetStdHandle(STD_ERROR_HANDLE, saved[2]);
        return pressed;
    }

private:
    // Takes what the pipe holds without waiting for more; false when it held nothing.
    bool ReadAvailable() {
        DWORD available = 0;
        if (!PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return false;
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!ReadFile(m_output, chunk.data(), available, &got, nullptr))
            return false;
        m_text.append(chunk, 0, got);
        return got > 0;
    }

    HANDLE m_output = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    std::string m_text;
};

constexpr auto LIMIT = std::chrono::seconds(20);
const std::string PRESS_ANY_KEY = "Press any key to close this window.";

// Double-clicked: the text, then the window stays open until a key is pressed.
TEST(ExplorerStart, OwnConsoleWithoutArgumentsExplainsAndWaitsForAKey) {
    ConsoleProgram flash(L"\"" + WindowsPath(OSTREL_FLASH_EXE) + L"\"");
    ASSERT_TRUE(flash.Started());
    ASSERT_TRUE(flash.ReadUntil(PRESS_ANY_KEY, LIMIT)) << flash.Output();
    EXPECT_EQ(flash.Output(), ostrel::cli::ExplorerStartText());
    EXPECT_NE(flash.Output().find(".\\ostrel-flash --help"), std::string::npos);
    // A line of 80 characters or more wraps in the 80 columns of a default console window.
    for (std::size_t at = 0, end; (end = flash.Output().find('\n', at)) != std::string::npos;
         at = end + 1)
        EXPECT_LT(end - at, 80u) << flash.Output().substr(at, end - at);
    // Still open well after the text: the window is there to be read.
    EXPECT_FALSE(flash.Wait(std::chrono::milliseconds(1500)).has_value());
    ASSERT_TRUE(flash.PressKey());
    EXPECT_EQ(flash.Wait(LIMIT), std::optional<DWORD>(2));
}

// With a command, or from a shell whose console it shares, the program runs as it always does:
// no text, no wait.
TEST(ExplorerStart, OtherStartsRunAsUsual) {
    const std::wstring program = L"\"" + WindowsPath(OSTREL_FLASH_EXE) + L"\"";
    const struct {
        const char* name;
        std::wstring commandLine;
        const char* says; // a part of what the program writes
        DWORD exitCode;
    } cases[] = {
        {"own console, a command", program + L" info", "CRC", 0},
        {"a command prompt's console, no arguments", L"cmd.exe /c \"" + program + L"\"",
         "command is required", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleProgram flash(c.commandLine);
        ASSERT_TRUE(flash.Started());
        EXPECT_EQ(flash.Wait(LIMIT), std::optional<DWORD>(c.exitCode)) << flash.Output();
        EXPECT_NE(flash.Output().find(c.says), std::string::npos) << flash.Output();
        EXPECT_EQ(flash.Output().find(PRESS_ANY_KEY), std::string::npos) << flash.Output();
    }
}

} // namespace
