#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "platform/MessageBox.h"

// How a link's last Open ended, beside the message box it showed, so that a caller can act on
// the cause without asking the system again (and racing the device).
enum class LinkOpenStatus : uint8_t {
    opened,
    not_found,      // no such device or port
    not_accessible, // present, but the system refused access (permissions)
    in_use,         // present, but another program holds it
    system_error,   // any other failure; error holds the system's code
};

struct LinkOpenResult {
    LinkOpenStatus status = LinkOpenStatus::not_found;
    // The code of the call that failed, as the link's system gives it: errno (the HID link uses
    // errno values on every system), GetLastError or WSAGetLastError for the Windows serial
    // and UDP links; 0 when there is none.
    int error = 0;
};

// What the engine does with a link once it is open, the same on every transport. Opening
// differs by transport and stays with each link's own class.
class CLink {
public:
    virtual ~CLink() = default;

    virtual bool IsOpen() const = 0;
    // Sends one whole frame. 1 when every byte was handed to the system, 0 otherwise; the
    // engine does not act on it, as the resend after the time-out repeats a lost frame.
    virtual int Write(const uint8_t* data, uint16_t length) = 0;
    // Places the bytes that have arrived in buffer (at most size) and returns their count as
    // soon as there are any. With nothing there it waits at most the link's own read time and
    // returns 0, and it returns 0 at once when Wake ends the wait.
    virtual uint16_t Read(uint8_t* buffer, uint16_t size) = 0;
    virtual void Close() = 0;
    // Ends the wait of a Read on another thread at once; with no Read waiting, the next one
    // returns at once. Safe from any thread for the life of the link object.
    virtual void Wake() = 0;
    // Told by the reader, on its own thread, whether a request is out and its answer awaited.
    // A link whose wait is costly may wait more cheaply while nothing is awaited.
    virtual void AwaitAnswer(bool /*awaited*/) {}
    // Told by the reader, on its own thread, right after each try goes out: the tick count that
    // must be passed for the next try (or the failure) to fall due. A link whose read waits
    // longer than the reader's turn should then ends that wait once the tick count has passed
    // it, so that the try goes out on time and not one read later. Holds until AwaitAnswer.
    virtual void NextTryDueAfter(uint32_t /*tickCount*/) {}

    // How the last Open ended; a link never opened reports not_found.
    LinkOpenResult LastOpen() const { return m_lastOpen; }

    // Where the link shows its failures: this presenter, or without one the program's own
    // (ShowMessageBox). Set while the link is not being opened.
    void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
        m_presenter = std::move(presenter);
    }

protected:
    int ShowBox(const std::string& text, const std::string& caption, unsigned style) const {
        return m_presenter ? m_presenter(text, caption, style)
                           : ShowMessageBox(text, caption, style);
    }

    // Records the result of an Open and returns whether it opened.
    bool SetOpenResult(LinkOpenStatus status, int error = 0) {
        m_lastOpen = {status, error};
        return status == LinkOpenStatus::opened;
    }

private:
    LinkOpenResult m_lastOpen;
    MessageBoxPresenter m_presenter;
};
