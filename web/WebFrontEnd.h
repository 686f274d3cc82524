#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageRing.h"
#include "protocol/UpdateSession.h"

class WebHidBackend;

// The engine's messages wait here until the page's turn takes them: the turn that posted
// them hands them on before it returns, so nothing needs waking.
class PageMessages final : public MessageTarget {
public:
    void Post(const PostedMessage& message) override { m_ring.Push(message); }
    bool Take(PostedMessage& message) { return m_ring.Pop(message); }

private:
    CMessageRing m_ring;
};

// The page's front end: an adapter over the update session, as the window is. The page's
// script calls it for the user's clicks, the device's reports and comings and goings, and its
// timers; it answers through the page calls of web/PageCalls.h. Everything runs on the page's
// one thread, in turns (see platform/WorkerTurns.h).
class CWebFrontEnd final : public UpdateObserver {
public:
    explicit CWebFrontEnd(WebHidBackend& backend);

    // The page has opened a device with these IDs: the link takes it and the bootloader is
    // asked for until it answers. False (the page told why) when the link did not open.
    bool Connect(uint16_t vendorId, uint16_t productId);
    // Disconnect: the connection ends and the log says so.
    void Disconnect();
    // navigator.hid's disconnect event for the open device.
    void DeviceLeft();
    // The device has come back (a reset) while the page waited for it, and the page has opened
    // it again: the bootloader is asked for as after Connect.
    bool DeviceReturned(uint16_t vendorId, uint16_t productId);
    // Whether the device left while the bootloader was awaited, and the page should open it
    // again when it returns.
    bool AwaitingReturn() const { return m_awaitingReturn; }
    bool Connected() const { return m_session.Connected(); }

    void LoadHexFile();
    void WriteHexFile();
    // A firmware file the user chose (Intel HEX or an ELF executable), prepared and checked
    // whole: true when Load Hex File takes it from now on; otherwise the page was told every
    // problem and nothing changes.
    bool UseFirmwareFile(const std::string& name, const uint8_t* bytes, std::size_t size);
    // Whether a file of that size may be read at all; the page is told when not.
    bool FirmwareFileFits(const std::string& name, double size);

    // One input report from the device, then the turns it calls for.
    void InputReport(const uint8_t* data, std::size_t length);
    // Runs the worker's turns until none does any work, and hands the engine's messages to the
    // session: after every call above and from the page's timer.
    void Pump();
    void Progress(int32_t& position, int32_t& range) const;

    // UpdateObserver
    void OnLogLine(const std::string& line, bool failure) override;
    void OnUpdateEvent(UpdateEvent event) override;

private:
    // The connection, opened, closed, reopened and ended only here (web/WebConnection.cpp).
    bool OpenConnection(uint16_t vendorId, uint16_t productId);
    void CloseConnection();
    void EndConnection();

    WebHidBackend& m_backend;
    PageMessages m_messages;
    CUpdateSession m_session;
    // The Intel HEX text of the user's firmware file, once checked; empty: the built-in text.
    std::vector<uint8_t> m_firmwareFile;
    bool m_linkOpen = false;
    bool m_awaitingReturn = false;
};
