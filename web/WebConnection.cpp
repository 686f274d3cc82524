// The connection's whole life: the link's open and close, the worker's start and stop, the
// reopen of a device that a reset took away and brought back, and the removal of the open
// device. Nothing else in the page opens, closes, starts or stops anything.
#include "protocol/UpdateSequence.h"
#include "web/PageCalls.h"
#include "web/WebFrontEnd.h"
#include "web/WebHidBackend.h"

bool CWebFrontEnd::OpenConnection(uint16_t vendorId, uint16_t productId) {
    CloseConnection();
    m_backend.Present(vendorId, productId);
    // The page opened the device it was granted; the link takes the one with the build's IDs,
    // which the chooser's filter asked for, and says so through the page when it differs.
    switch (m_session.Connect(LinkTarget::Usb(OSTREL_USB_VID, OSTREL_USB_PID), &m_messages)) {
    case ConnectResult::waiting:
        break;
    case ConnectResult::no_worker:
        ostrel_page_message("The connection could not be started.");
        [[fallthrough]];
    case ConnectResult::link_failed:
        m_backend.Absent();
        return false;
    }
    m_linkOpen = true;
    Pump();
    return true;
}

// Stops the worker and closes the link; the session forgets the connection and whatever it
// left in the page's queue.
void CWebFrontEnd::CloseConnection() {
    if (!m_linkOpen)
        return;
    m_session.Disconnect();
    m_backend.Absent();
    m_linkOpen = false;
}

// Disconnect as the window's: the log says so and the firmware text is let go.
void CWebFrontEnd::EndConnection() {
    m_awaitingReturn = false;
    CloseConnection();
    OnLogLine(TEXT_DISCONNECTED, false);
    ostrel_page_event("disconnected");
}

bool CWebFrontEnd::Connect(uint16_t vendorId, uint16_t productId) {
    m_awaitingReturn = false;
    return OpenConnection(vendorId, productId);
}

void CWebFrontEnd::Disconnect() {
    EndConnection();
}

// A device that leaves before the bootloader has answered is being reset into it: the page
// waits for it to come back and opens it again, without asking the user. One that leaves
// after is gone, as when the window loses its device.
void CWebFrontEnd::DeviceLeft() {
    if (!m_linkOpen)
        return;
    if (m_session.Connected()) {
        EndConnection();
        return;
    }
    CloseConnection();
    m_awaitingReturn = true;
    ostrel_page_event("awaiting_return");
}

bool CWebFrontEnd::DeviceReturned(uint16_t vendorId, uint16_t productId) {
    if (!m_awaitingReturn)
        return false;
    m_awaitingReturn = false;
    return OpenConnection(vendorId, productId);
}
