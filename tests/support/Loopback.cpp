// What the device side does alike on every system, on top of the per-system files.
#include "tests/support/Loopback.h"

namespace ostrel::test {

Bytes SerialPeer::Receive(size_t count, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    Bytes got;
    const auto deadline = Clock::now() + timeout;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const Bytes some = ReceiveSome(left.count() > 0 ? left : std::chrono::milliseconds(0));
        if (some.empty())
            break;
        got.insert(got.end(), some.begin(), some.end());
    }
    return got;
}

} // namespace ostrel::test
