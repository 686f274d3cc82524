#include "platform/Console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {
// Streams are the C runtime's descriptors, so that a test's pipe works as well as the
// standard ones.
HANDLE StreamHandle(int stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(stream));
}
} // namespace

void PrepareStandardStreams() {
    // The C runtime's streams (help texts written through iostreams) would turn each line feed
    // into CR LF; the tool writes the same bytes on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The progress bar clears its line with an escape sequence, which a console understands
    // once asked to. A console that cannot (before Windows 10) shows the bar all the same.
    for (int stream : {STANDARD_OUTPUT, STANDARD_ERROR}) {
        DWORD mode = 0;
        if (GetConsoleMode(StreamHandle(stream), &mode))
            SetConsoleMode(StreamHandle(stream), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool IsTerminal(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

bool IsOwnConsole() {
    // The list names every process attached to the console; the shell a program was started
    // from is one of them. Room for two is enough to tell one from more.
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKeyPress() {
    // The console's own input, whatever standard input was redirected to.
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return;
    // Mouse, focus and size events come through the same queue; only a key going down counts.
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read)) {
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            break;
    }
    CloseHandle(input);
}

int TerminalColumns(int stream, int fallback) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info))
        return fallback;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : fallback;
}

void WriteAll(int stream, std::string_view text) {
    HANDLE handle = StreamHandle(stream);
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
        if (!WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0)
            return;
        text.remove_prefix(written);
    }
}
