#pragma once
#include <cstdint>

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
};
