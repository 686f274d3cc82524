#pragma once
#include <cstdint>
#include <string>

#include "links/Link.h"
#include "platform/WakePipe.h"

// Byte transport over a serial port: raw 8N1 at one of five rates, RTS raised.
class CSerialLink final : public CLink {
public:
    static constexpr int PORT_COUNT = 25;
    static constexpr int PORT_NAME_SIZE = 20;
    static constexpr int BAUD_COUNT = 5;
    // The rates of m_baudRates, in table order: a rate's position is its baud index.
    static constexpr uint32_t BAUD_RATES[BAUD_COUNT] = {9600, 19200, 38400, 57600, 115200};
    // A read that finds nothing waits at most this long for the first bytes.
    static constexpr int READ_TOTAL_MS = 5;
    // A write of n bytes may take at most WRITE_TOTAL_MS + n * WRITE_PER_BYTE_MS.
    static constexpr int WRITE_TOTAL_MS = 500;
    static constexpr int WRITE_PER_BYTE_MS = 1;
    // The messages shown when a port cannot be opened, and when its settings cannot be made.
    static constexpr const char* OPEN_FAILED_TEXT = "Not able to open com port!";
    static constexpr const char* SETTINGS_FAILED_TEXT = "Error in setting the COM port!";

    // How this system names its serial ports, for help texts: one typical port, and a list of
    // the kinds a path may name.
    static const char* const EXAMPLE_PORT;
    static const char* const PORT_EXAMPLES;
    // Entry i of the port table is PORT_NAME_FORMAT with the number FIRST_PORT_NUMBER + i: the
    // system's COM i+1.
    static const char* const PORT_NAME_FORMAT;
    static const int FIRST_PORT_NUMBER;
    // What tells two paths of one port apart from two ports: the same text for two paths
    // that open the same port (a link to it, another spelling of its name), without opening
    // it. A path that names nothing present is its own key.
    static std::string PortKey(const char* path);

    CSerialLink();
    ~CSerialLink();
    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Opens entry portIndex of the port table at entry baudIndex of the rate table. Failures
    // are shown to the user; whether the port opened is asked with IsOpen, and why it did not
    // with LastOpen.
    void Open(int portIndex, int baudIndex);
    // The same for a device path outside the table (a USB adapter, a pseudo-terminal; on
    // Windows also a bare port name such as COM3 or COM12).
    void OpenPath(const char* path, int baudIndex);
    bool IsOpen() const override { return m_hPort != NO_PORT; }
    int Write(const uint8_t* data, uint16_t length) override;
    // Returns what has arrived as soon as anything has, up to size bytes.
    uint16_t Read(uint8_t* buffer, uint16_t size) override;
    void Close() override;
    void Wake() override { m_wake.Wake(); }

    char m_portNames[PORT_COUNT][PORT_NAME_SIZE];
    uint32_t m_baudRates[BAUD_COUNT];
    // The open port (a descriptor, or a Windows HANDLE), NO_PORT when closed. -1 is also the
    // value of the invalid handle on Windows.
    static constexpr intptr_t NO_PORT = -1;
    intptr_t m_hPort = NO_PORT;
    uint32_t m_bytesRead = 0;

private:
    CWakePipe m_wake;
    // Windows only: the event that the port's overlapped reads and writes signal when they end,
    // so that a read waits on it and on the wake-up together. Null elsewhere and while closed.
    void* m_ioDone = nullptr;
};
