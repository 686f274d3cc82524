/*
 * Counts matching frames by a full pass over the device's log on each call.
 */
#include "tests/support/DeviceLog.h"

namespace ostrel::test {

std::size_t FramesReceived(const sim::Device& device, uint8_t command) {
    std::size_t count = 0;
    for (const sim::LogEntry& entry : device.Log()) {
        // The empty check must come before payload[0] is read.
        if (entry.direction == sim::LogEntry::Direction::received && entry.crcOk &&
            !entry.payload.empty() && entry.payload[0] == command)
            ++count;
    }
    return count;
}

} // namespace ostrel::test
