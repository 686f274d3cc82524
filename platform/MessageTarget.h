#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The message numbers (WM_DEVICECHANGE, the engine's WM_LOADER_RESPONSE, ...) are those of
// platform/SystemNames.h and protocol/LoaderEngine.h.

// One posted message. Whatever the receiver needs to read later travels inside it as a copy
// (response bytes, a device path), never as a pointer into the sender's buffers, because the
// sender goes on working while the message waits in the receiver's queue.
struct PostedMessage {
    static constexpr std::size_t DATA_CAPACITY = 256;

    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint16_t dataLength = 0;
    uint8_t data[DATA_CAPACITY] = {};

    // Copies at most DATA_CAPACITY bytes; anything longer is cut.
    void SetData(const uint8_t* bytes, std::size_t length) {
        dataLength = static_cast<uint16_t>(length < DATA_CAPACITY ? length : DATA_CAPACITY);
        if (dataLength != 0)
            std::memcpy(data, bytes, dataLength);
    }
};

// A window handle: anything that takes posted messages. Post must be thread-safe and must
// never wait for the receiver to handle the message.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void Post(const PostedMessage& message) = 0;
};
