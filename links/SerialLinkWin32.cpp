// Serial link on Windows: CreateFile on \\.\COMn, the line settings in a DCB, the read and
// write bounds in COMMTIMEOUTS.
//
// The project's headers come before the system's: <windows.h> defines the message-box styles
// as macros with the same values, and once it is in, those names are the system's own.
#include "links/SerialLink.h"
#include "platform/MessageBox.h"

#include <windows.h>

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
} // namespace

const char* const CSerialLink::EXAMPLE_PORT = "COM3";
const char* const CSerialLink::PORT_NAME_FORMAT = "\\\\.\\COM%d";
const int CSerialLink::FIRST_PORT_NUMBER = 1;
const char* const CSerialLink::PORT_EXAMPLES = "COM3, COM10, \\\\.\\COM12, ...";

void CSerialLink::OpenPath(const char* path, int baudIndex) {
    Close();
    // Exclusive (no sharing): another program that holds the port keeps us out, and we keep
    // it out while the port is ours.
    HANDLE port = CreateFileA(DeviceName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetOpenResult(StatusOfOpenError(error), static_cast<int>(error));
        ShowMessageBox(OPEN_FAILED_TEXT, "", MB_OK);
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
        CloseHandle(port);
        SetOpenResult(LinkOpenStatus::system_error, static_cast<int>(error));
        ShowMessageBox(SETTINGS_FAILED_TEXT, "", MB_OK);
        return;
    }
    // Bytes that arrived before the port was ours (an answer to an earlier session) must not
    // be taken as the answer to the first request.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_RXABORT);
    m_hPort = reinterpret_cast<intptr_t>(port);
    SetOpenResult(LinkOpenStatus::opened);
}

// One synchronous write, bounded by the write time-outs. Its success is the result; the count
// of bytes written is not looked at: Wine, for one, reports 0 bytes for a write to a port
// mapped onto a terminal although every byte went out, and a short write would only make the
// engine resend on its time-out, as it does for a failed one.
int CSerialLink::Write(const uint8_t* data, uint16_t length) {
    if (m_hPort == NO_PORT)
        return 0;
    DWORD written = 0;
    return WriteFile(PortHandle(m_hPort), data, length, &written, nullptr) ? 1 : 0;
}

// Returns what has arrived as soon as anything has, under the read time-outs set by Open. A
// failed read delivers nothing. A wake-up given while no read waited ends the next read at
// once; one given during a read ends with the read's own time-out at the latest.
uint16_t CSerialLink::Read(uint8_t* buffer, uint16_t size) {
    m_bytesRead = 0;
    if (m_hPort == NO_PORT || m_wake.Take())
        return 0;
    DWORD got = 0;
    if (!ReadFile(PortHandle(m_hPort), buffer, size, &got, nullptr))
        got = 0;
    m_bytesRead = got;
    return static_cast<uint16_t>(m_bytesRead & 0xFFFF);
}

void CSerialLink::Close() {
    if (m_hPort != NO_PORT) {
        CloseHandle(PortHandle(m_hPort));
        m_hPort = NO_PORT;
    }
}
