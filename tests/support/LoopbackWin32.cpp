// Loopback UDP sockets for the tests on Windows (Winsock 2), and the pseudo-terminal peer, whose
// pseudo-terminal a Linux helper holds beside Wine (see Loopback.h).
#include "tests/support/Loopback.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <string>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace ostrel::test {

namespace {
using Clock = std::chrono::steady_clock;

void StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET Socket(intptr_t handle) {
    return static_cast<SOCKET>(handle);
}
} // namespace

// Wine's ntdll exports its version; Windows' does not.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

uint32_t Ipv4(const char* dotted) {
    return inet_addr(dotted);
}

uint16_t NetworkPort(uint16_t port) {
    return htons(port);
}

UdpSocket::UdpSocket(const char* address, uint16_t port) {
    StartWinsock();
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return;
    m_socket = static_cast<intptr_t>(s);
    // A datagram sent to a closed port must not make the next receive fail.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(address);
    local.sin_port = htons(port);
    m_bound = bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    int length = sizeof local;
    if (m_bound && getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        m_port = ntohs(local.sin_port);
        m_address = {local.sin_addr.s_addr, local.sin_port};
    }
}

UdpSocket::~UdpSocket() {
    if (m_socket != -1)
        closesocket(Socket(m_socket));
}

bool UdpSocket::Receive(Bytes* datagram, std::chrono::milliseconds timeout, UdpAddress* from) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        const long long us = left.count() > 0 ? left.count() : 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(Socket(m_socket), &readable);
        timeval wait{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
            return false;
        uint8_t buffer[2048];
        sockaddr_in sender{};
        int length = sizeof sender;
        const int n = recvfrom(Socket(m_socket), reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) {
            // An error queued by an earlier send is no datagram: wait on for one.
            if (us == 0)
                return false;
            continue;
        }
        if (datagram != nullptr)
            datagram->assign(buffer, buffer + n);
        if (from != nullptr)
            *from = {sender.sin_addr.s_addr, sender.sin_port};
        return true;
    }
}

void UdpSocket::SendTo(const UdpAddress& to, const Bytes& bytes) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = to.address;
    peer.sin_port = to.port;
    sendto(Socket(m_socket), reinterpret_cast<const char*>(bytes.data()),
           static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}

// The helper is a Linux program, which Wine starts as it is (Wine's CreateProcess may report
// failure for a program that is not a Windows one after starting it all the same: the helper's
// first datagram is what tells). It makes the pseudo-terminal and its COM mapping and sends the
// port's name as its first datagram.
SerialPeer::SerialPeer() {
    if (!m_socket.Bound())
        return;
    std::string command =
        std::string("\"") + OSTREL_PTY_RELAY + "\" " + std::to_string(m_socket.Port());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    Bytes name;
    if (m_socket.Receive(&name, std::chrono::seconds(10), &m_relay))
        m_portPath.assign(name.begin(), name.end());
}

// "Q" ends the helper, which removes its COM mapping and says "q" as it goes.
SerialPeer::~SerialPeer() {
    if (m_portPath.empty())
        return;
    Bytes answer;
    UdpAddress from;
    for (int attempt = 0; attempt < 5 && answer != Bytes{'q'}; ++attempt) {
        m_socket.SendTo(m_relay, {'Q'});
        while (m_socket.Receive(&answer, std::chrono::milliseconds(200), &from) &&
               answer != Bytes{'q'}) {
        }
    }
}

void SerialPeer::Send(const Bytes& bytes) {
    Bytes datagram{'D'};
    datagram.insert(datagram.end(), bytes.begin(), bytes.end());
    m_socket.SendTo(m_relay, datagram);
}

Bytes SerialPeer::ReceiveSome(std::chrono::milliseconds timeout) {
    Bytes datagram;
    UdpAddress from;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!m_socket.Receive(&datagram, left.count() > 0 ? left : std::chrono::milliseconds(0),
                              &from))
            return {};
        // Only the helper's datagrams carry the terminal's bytes.
        if (from.address == m_relay.address && from.port == m_relay.port)
            return datagram;
    }
}

} // namespace ostrel::test
