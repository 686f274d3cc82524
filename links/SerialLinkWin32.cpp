// Serial link on Windows: CreateFile on \\.\COMn, the line settings in a DCB, the read and
// write bounds in COMMTIMEOUTS.
//
// The project's headers come before the system's: <windows.h> defines the message-box styles
// as macros with the same values, and once it is in, those names are the system's own.
#include "links/SerialLink.h"
#include "platform/MessageBox.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {
// A port held by another program is refused with "access denied" on this system: there are no
// permissions on a COM port to lack.
LinkOpenStatus StatusOfOpenError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return LinkOpenStatus::not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return LinkOpenStatus::in_use;
    default:
        return LinkOpenStatus::system_error;
    }
}

HANDLE PortHandle(intptr_t port) {
    return reinterpret_cast<HANDLE>(port);
}

// "COM3" or "com12" names a port that only opens as "\\.\COM12" once past COM9; the device
// namespace prefix works for every number, so a bare name always gets it. Anything else (a
// path that already has the prefix) is opened as given.
std::string DeviceName(const char* path) {
    const std::string name = path;
    const bool bareComName = name.size() > 3 &&
                             std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
                             std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
                             std::toupper(static_cast<unsigned char>(name[2])) == 'M' &&
                             name.find_first_not_of("0123456789", 3) == std::string::npos;
    return bareComName ? "\\\\.\\" + name : name;
}

// Bytes the port holds that no read has taken yet.
DWORD BytesWaiting(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

// An overlapped read of up to size bytes, waited for at most READ_TOTAL_MS or, when `wake` is
// given, until it is signalled (the wait takes that wake-up: the event resets itself). A read
// that did not end by itself is cancelled; what it had taken by then is kept. Returns the bytes
// read.
DWORD OverlappedRead(HANDLE port, HANDLE done, uint8_t* buffer, DWORD size, HANDLE wake = nullptr) {
    OVERLAPPED pending{};
    pending.hEvent = done;
    DWORD got = 0;
    if (ReadFile(port, buffer, size, &got, &pending))
        return got;
    if (GetLastError() != ERROR_IO_PENDING)
        return 0;
    const HANDLE waits[2] = {done, wake};
    const DWORD ended =
        WaitForMultipleObjects(wake != nullptr ? 2 : 1, waits, FALSE, CSerialLink::READ_TOTAL_MS);
    if (ended != WAIT_OBJECT_0)
        CancelIo(port);
    // A cancelled read reports the bytes it had taken in the count, with its failure.
    got = 0;
    GetOverlappedResult(port, &pending, &got, TRUE);
    return got;
}
} // namespace

const char* const CSerialLink::EXAMPLE_PORT = "COM3";
const char* const CSerialLink::PORT_NAME_FORMAT = "\\\\.\\COM%d";
const int CSerialLink::FIRST_PORT_NUMBER = 1;
const char* const CSerialLink::PORT_EXAMPLES = "COM3, COM10, \\\\.\\COM12, ...";

// Names are not case-sensitive, and "COM3" opens as "\\.\COM3".
std::string CSerialLink::PortKey(const char* path) {
    if (path == nullptr)
        return {};
    std::string key = DeviceName(path);
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

void CSerialLink::OpenPath(const char* path, int baudIndex) {
    Close();
    // Exclusive (no sharing): another program that holds the port keeps us out, and we keep
    // it out while the port is ours.
    // Overlapped, so that a read can be waited on beside the wake-up: a request staged while
    // the worker reads goes out at once instead of after the rest of the read's time-out.
    HANDLE port = CreateFileA(DeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetOpenResult(StatusOfOpenError(error), static_cast<int>(error));
        ShowBox(OPEN_FAILED_TEXT, "", MB_OK);
        return;
    }
    // Manual reset, as overlapped I/O wants: each read and write starts with it cleared.
    HANDLE ioDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ioDone == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(port);
        SetOpenResult(LinkOpenStatus::system_error, static_cast<int>(error));
        ShowBox(OPEN_FAILED_TEXT, "", MB_OK);
        return;
    }
    // A read returns what the port holds at once; with nothing there it returns with the first
    // bytes that come, or after READ_TOTAL_MS with none (the documented meaning of both
    // interval and multiplier at MAXDWORD). A write of n bytes may take WRITE_TOTAL_MS + n ms.
    // Failures here are not looked at: the settings below decide whether the port is usable.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = READ_TOTAL_MS;
    timeouts.WriteTotalTimeoutMultiplier = WRITE_PER_BYTE_MS;
    timeouts.WriteTotalTimeoutConstant = WRITE_TOTAL_MS;
    SetCommTimeouts(port, &timeouts);

    DCB settings{};
    settings.DCBlength = sizeof settings;
    GetCommState(port, &settings);
    const bool baudKnown = baudIndex >= 0 && baudIndex < BAUD_COUNT;
    settings.BaudRate = baudKnown ? m_baudRates[baudIndex] : 0;
    settings.fParity = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (!baudKnown || !SetCommState(port, &settings)) {
        const DWORD error = baudKnown ? GetLastError() : ERROR_INVALID_PARAMETER;
        CloseHandle(ioDone);
        CloseHandle(port);
        SetOpenResult(LinkOpenStatus::system_error, static_cast<int>(error));
        ShowBox(SETTINGS_FAILED_TEXT, "", MB_OK);
        return;
    }
    // Bytes that arrived before the port was ours (an answer to an earlier session) must not
    // be taken as the answer to the first request.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_RXABORT);
    m_hPort = reinterpret_cast<intptr_t>(port);
    m_ioDone = ioDone;
    SetOpenResult(LinkOpenStatus::opened);
}

// One write, bounded by the write time-outs and waited for to its end. Its success is the
// result; the count of bytes written is not looked at: Wine, for one, reports 0 bytes for a write
// to a port mapped onto a terminal although every byte went out, and a short write would only
// make the engine resend on its time-out, as it does for a failed one.
int CSerialLink::Write(const uint8_t* data, uint16_t length) {
    if (m_hPort == NO_PORT)
        return 0;
    OVERLAPPED pending{};
    pending.hEvent = static_cast<HANDLE>(m_ioDone);
    DWORD written = 0;
    if (WriteFile(PortHandle(m_hPort), data, length, &written, &pending))
        return 1;
    return GetLastError() == ERROR_IO_PENDING &&
                   GetOverlappedResult(PortHandle(m_hPort), &pending, &written, TRUE)
               ? 1
               : 0;
}

// Returns what has arrived as soon as anything has: what the port holds at once, or else the
// first byte to come within READ_TOTAL_MS together with whatever came with it. A wake-up ends the
// wait early. Reads ask for no more than the port holds, and the wait for the first byte is a
// read of one byte: an overlapped read that asks for more may wait for all of it (under Wine one
// did, with these time-outs), while one byte ends it as soon as anything comes.
uint16_t CSerialLink::Read(uint8_t* buffer, uint16_t size) {
    m_bytesRead = 0;
    if (m_hPort == NO_PORT || size == 0 || m_wake.Take())
        return 0;
    const HANDLE port = PortHandle(m_hPort);
    const HANDLE done = static_cast<HANDLE>(m_ioDone);
    // The wake-up's event handle is kept in the descriptor's place (see WakePipeWin32.cpp).
    const HANDLE wake =
        m_wake.Fd() != -1 ? reinterpret_cast<HANDLE>(static_cast<intptr_t>(m_wake.Fd())) : nullptr;
    DWORD got = 0;
    if (const DWORD waiting = BytesWaiting(port); waiting != 0) {
        got = OverlappedRead(port, done, buffer, std::min<DWORD>(waiting, size));
    } else {
        got = OverlappedRead(port, done, buffer, 1, wake);
        if (got != 0 && size > 1)
            if (const DWORD more = BytesWaiting(port); more != 0)
                got += OverlappedRead(port, done, buffer + got, std::min<DWORD>(more, size - got));
    }
    m_bytesRead = got;
    return static_cast<uint16_t>(m_bytesRead & 0xFFFF);
}

void CSerialLink::Close() {
    if (m_hPort != NO_PORT) {
        CloseHandle(PortHandle(m_hPort));
        m_hPort = NO_PORT;
        CloseHandle(static_cast<HANDLE>(m_ioDone));
        m_ioDone = nullptr;
    }
}
