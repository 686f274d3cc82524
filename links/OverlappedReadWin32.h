#pragma once
#include <cstdint>
#include <functional>

// One overlapped read at a time from a handle opened with FILE_FLAG_OVERLAPPED (a HID device's
// read handle; in tests a pipe), waited on for a bounded time and, when given, together with a
// wake-up event, so that the caller can be woken while the read is pending.
//
// A read the wait gave up on is cancelled and waited for to its end before the call returns:
// nothing stays pending, and the buffer and the event outlive the read. The read may complete
// between the end of the wait and the cancel taking effect; its bytes are then in the buffer
// and are returned like those of any other read, since for a HID device they are the answer
// the caller is waiting for.
class COverlappedRead {
public:
    // The handle stays the caller's; the read's event is this object's.
    explicit COverlappedRead(void* handle);
    ~COverlappedRead();
    COverlappedRead(const COverlappedRead&) = delete;
    COverlappedRead& operator=(const COverlappedRead&) = delete;

    // False when the system refused the read's event: Read then fails.
    bool IsValid() const { return m_done != nullptr; }

    // Reads once into buffer (at most size bytes), waiting at most timeoutMs for the read to
    // complete, or until `wake` (an event handle, or null for none) is signalled. Returns the
    // bytes read, 0 when none came in time or the wake-up ended the wait, -1 when the read
    // failed (a device that has gone).
    int Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, void* wake = nullptr);

    // Called after a wait that ended without the read (time-out or wake-up) and before the
    // read is cancelled, with the read's event (a HANDLE that is set once the read has ended):
    // a test completes the read at that very moment, as a report may arrive. Set before reading.
    void SetWaitEndedHook(std::function<void(void* done)> hook) { m_waitEnded = std::move(hook); }

private:
    void* m_handle;
    std::function<void(void*)> m_waitEnded;
    void* m_done = nullptr; // the event the read signals when it completes
};
