// The ring between the threads that post and the thread that handles: what a full ring keeps.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/MessageRing.h"
#include "platform/SystemNames.h"
#include "tests/support/AllocationCounter.h"

namespace {

// The engine's outcome messages (WM_USER + 1 and + 2), spelled as protocol/LoaderEngine.h does.
constexpr uint32_t RESPONSE = 0x0401;
constexpr uint32_t NO_RESPONSE = 0x0402;

PostedMessage Notice(uintptr_t n) {
    PostedMessage message;
    message.message = WM_DEVICECHANGE;
    message.wParam = DBT_DEVICEREMOVECOMPLETE;
    message.lParam = n; // tells the notices apart
    return message;
}

PostedMessage Outcome(uint32_t kind, uintptr_t n) {
    PostedMessage message;
    message.message = kind;
    message.wParam = n;
    const uint8_t data[2] = {static_cast<uint8_t>(n), 0x12};
    message.SetData(data, sizeof data);
    return message;
}

// "N3" for the third notice, "R7" for the response numbered 7, "X7" for a no-response.
std::string Name(const PostedMessage& message) {
    if (message.message == WM_DEVICECHANGE)
        return "N" + std::to_string(message.lParam);
    return (message.message == RESPONSE ? "R" : "X") + std::to_string(message.wParam);
}

std::vector<std::string> Drain(CMessageRing& ring) {
    std::vector<std::string> names;
    PostedMessage message;
    while (ring.Pop(message))
        names.push_back(Name(message));
    return names;
}

// A full ring, filled with `notices` notices and outcomes behind them, and one message more.
struct FullRingCase {
    const char* name;
    std::size_t notices;
    PostedMessage last;
    bool stored;
    std::size_t displaced; // the slot of the fill that gives way to `last`; NONE for none
};

constexpr std::size_t NONE = CMessageRing::CAPACITY;

TEST(MessageRing, AFullRingDropsNoticesAndKeepsOutcomes) {
    constexpr std::size_t ALL = CMessageRing::CAPACITY;
    const FullRingCase cases[] = {
        {"notices, then a notice: the new one is dropped", ALL, Notice(99), false, NONE},
        {"notices, then a response: the newest notice goes", ALL, Outcome(RESPONSE, 99), true,
         ALL - 1},
        {"notices, then a no-response", ALL, Outcome(NO_RESPONSE, 99), true, ALL - 1},
        {"notices before outcomes, then a response", 20, Outcome(RESPONSE, 99), true, 19},
        {"one notice at the front, then a response", 1, Outcome(RESPONSE, 99), true, 0},
        {"outcomes, then a notice", 0, Notice(99), false, NONE},
        // More outcomes than the engine can have waiting (one per request, the next request
        // staged only once the last outcome was taken): the one case without room.
        {"outcomes, then a response", 0, Outcome(RESPONSE, 99), false, NONE},
    };
    for (const FullRingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageRing ring;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < CMessageRing::CAPACITY; ++i) {
            const PostedMessage message = i < c.notices ? Notice(i) : Outcome(RESPONSE, i);
            ASSERT_TRUE(ring.Push(message));
            if (i != c.displaced)
                expected.push_back(Name(message));
        }
        EXPECT_EQ(ring.Push(c.last), c.stored);
        if (c.stored)
            expected.push_back(Name(c.last));
        EXPECT_EQ(ring.Dropped(), 1u);
        EXPECT_EQ(Drain(ring), expected);
    }
}

// The removal monitor floods the ring from its thread while nobody takes anything; the engine's
// outcome then still arrives, whole, and posting allocated nothing on the way.
TEST(MessageRing, AnOutcomePostedIntoAFloodOfNoticesArrives) {
    CMessageRing ring;
    std::thread poster([&ring] {
        ostrel::test::CountAllocationsOnThisThread();
        for (uintptr_t n = 0; n < 3 * CMessageRing::CAPACITY; ++n)
            ring.Push(Notice(n));
        ring.Push(Outcome(NO_RESPONSE, 3));
        ring.Push(Notice(1000));
    });
    poster.join();
    EXPECT_EQ(ostrel::test::CountedAllocations(), 0u);

    PostedMessage message;
    std::vector<std::string> names;
    while (ring.WaitPop(message, std::chrono::milliseconds(0)))
        names.push_back(Name(message));
    ASSERT_EQ(names.size(), CMessageRing::CAPACITY);
    EXPECT_EQ(names.back(), "X3");
    EXPECT_EQ(names[CMessageRing::CAPACITY - 2], "N" + std::to_string(CMessageRing::CAPACITY - 2));
    EXPECT_EQ(ring.Dropped(), 2 * CMessageRing::CAPACITY + 2);
}

} // namespace
