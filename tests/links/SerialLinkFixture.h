#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "links/SerialLink.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"
#include "tests/support/Loopback.h"

namespace ostrel::test {

using SteadyClock = std::chrono::steady_clock;

inline long ElapsedMs(SteadyClock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

constexpr int INDEX_115200 = 4;

// A serial link and a pseudo-terminal whose far side the test plays, with the message boxes the
// link shows recorded.
class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.PortPath().empty()) << "no pseudo-terminal available";
        SetMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }

    SerialPeer pty;
    CSerialLink link;
    std::vector<std::string> messages;
};

} // namespace ostrel::test
