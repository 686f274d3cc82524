/*
 * Checks how a FaultPlan changes what the simulated device sends, stores and logs. A table of
 * cases feeds a list of requests to one device and reduces the output for each request to a short
 * string of letters, which covers which transmissions appear and in what order. The single tests
 * after it look at what such a string cannot show: due times, exact bytes, flash contents, seeds
 * and log notes. Plans are set before the requests they should affect, because the device counts
 * frames from that moment on.
 */
#include "sim/Crc16.h"
#include "sim/Device.h"
#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ostrel::sim::test {
namespace {

const Bytes version{0x01};
const Bytes erase{0x02};
const Bytes verify = verify_payload(0x9D000000, 16);

// Every frame brings its own linear record, so it can be placed even when an earlier one was
// dropped. The cases use offsets 0, 2 and 4, so the two-byte runs touch but never overlap and no
// write meets data that was not erased.
Bytes program_frame(std::uint16_t offset) {
    return program_payload({linear_record(0x1D00), data_record(offset, {0x11, 0x22})});
}

// What went out for one request: one letter per transmission, in order.
// R reply, N noise, B the reply with a bad CRC, C a copy of the reply, P a piece of it;
// "" when nothing was sent.
std::string shape(const std::vector<Transmission>& out) {
    std::string letters;
    for (const auto& t : out) {
        // There is no default branch: a kind without a case adds no letter, and the string becomes
        // shorter than the output.
        switch (t.kind) {
        case Transmission::Kind::reply:
            letters += 'R';
            break;
        case Transmission::Kind::noise:
            letters += 'N';
            break;
        case Transmission::Kind::bad_crc_frame:
            letters += 'B';
            break;
        case Transmission::Kind::reply_copy:
            letters += 'C';
            break;
        case Transmission::Kind::reply_piece:
            letters += 'P';
            break;
        }
    }
    return letters;
}

// requests[i] and shapes[i] belong together and must have the same length. All requests of a case
// go to one device in order, so a shape can depend on the requests before it.
struct FaultCase {
    const char* name;
    FaultPlan plan;
    std::vector<Bytes> requests;
    std::vector<std::string> shapes;
    int erases = -1; // erases acted on, where it matters
};

// GoogleTest picks this up when it prints the parameter and shows the case name in place of the
// raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class SimFaultPlan : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultPlan, DoesWhatItSays) {
    const auto& c = GetParam();
    Device device;
    device.SetFaultPlan(c.plan);
    // Must be fatal, since the loop indexes both vectors with the same counter.
    ASSERT_EQ(c.requests.size(), c.shapes.size());
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        EXPECT_EQ(shape(send_request(device, c.requests[i])), c.shapes[i]) << "request " << i + 1;
    }
    // The default of -1 skips the check, while 0 is a real expectation that no erase was acted on.
    if (c.erases >= 0) {
        EXPECT_EQ(device.EraseCount(), static_cast<unsigned>(c.erases));
    }
}

// After the kind, an entry gives its amount, the command it applies to (0 for any), the first and
// last frame it covers, and a percentage. Amounts differ by kind: drop_program_frame 2 counts
// program frames only, so the version request in between is skipped, while stop_after_frame 2
// counts every request. A dropped erase reply still leaves two erases out of two, but a lost erase
// request leaves two out of three. Noise goes out ahead of the bad CRC frame even where the plan
// lists it second.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimFaultPlan,
    ::testing::Values(
        FaultCase{"no_faults", {}, {version, erase}, {"R", "R"}, 1},
        FaultCase{"drop_first_two_version_replies",
                  {{FaultKind::drop_replies, 2, 1}},
                  {version, version, version, erase},
                  {"", "", "R", "R"}},
        // The command still runs when only its reply is lost.
        FaultCase{"drop_first_erase_reply",
                  {{FaultKind::drop_replies, 1, 2}},
                  {version, erase, erase},
                  {"R", "", "R"},
                  2},
        FaultCase{"drop_first_reply_of_any_command",
                  {{FaultKind::drop_replies, 1, 0}},
                  {erase, version},
                  {"", "R"},
                  1},
        FaultCase{"drop_second_program_frame",
                  {{FaultKind::drop_program_frame, 2, 0}},
                  {program_frame(0), version, program_frame(2), program_frame(4)},
                  {"R", "R", "", "R"}},
        FaultCase{"silent", {{FaultKind::silent, 0, 0}}, {version, erase}, {"", ""}, 0},
        FaultCase{"stop_after_second_frame",
                  {{FaultKind::stop_after_frame, 2, 0}},
                  {version, erase, version, erase},
                  {"R", "R", "", ""},
                  1},
        FaultCase{"noise_before_every_reply",
                  {{FaultKind::noise_before_reply, 24, 0}},
                  {version, erase},
                  {"NR", "NR"}},
        FaultCase{"noise_before_verify_only",
                  {{FaultKind::noise_before_reply, 24, 4}},
                  {version, verify},
                  {"R", "NR"}},
        FaultCase{
            "bad_crc_before_reply", {{FaultKind::bad_crc_before_reply, 0, 0}}, {version}, {"BR"}},
        FaultCase{"noise_and_bad_crc_together",
                  {{FaultKind::bad_crc_before_reply, 0, 0}, {FaultKind::noise_before_reply, 5, 0}},
                  {erase},
                  {"NBR"}},
        FaultCase{"lose_the_second_request",
                  {{FaultKind::lose_request, 0, 0, 2, 2}},
                  {erase, erase, erase},
                  {"R", "", "R"},
                  2},
        FaultCase{"duplicate_the_reply_to_the_last_two_program_frames",
                  {{FaultKind::duplicate_reply, 2, 3, 2}},
                  {program_frame(0), version, program_frame(2), program_frame(4)},
                  {"R", "R", "RC", "RC"}},
        FaultCase{"split_only_the_first_version_reply",
                  {{FaultKind::split_reply, 3, 1, 1, 1}},
                  {version, version},
                  {"PP", "R"}},
        FaultCase{"none_of_a_zero_percent_fault",
                  {{FaultKind::drop_replies, 100, 0, 0, 0, 0}},
                  {version, erase},
                  {"R", "R"}},
        // Run-application has no reply to delay or to precede with noise.
        FaultCase{"faults_leave_unanswered_commands_unanswered",
                  {{FaultKind::noise_before_reply, 8, 0}, {FaultKind::delay_replies, 5, 0}},
                  {{0x05}},
                  {""}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SimFaultEffects, CopyAndSecondPieceFollowTheReplyByTheirGap) {
    Device device;
    // Both faults hit the same reply, giving three transmissions: the two pieces, then a whole
    // copy.
    device.SetFaultPlan({{FaultKind::split_reply, 5, 1}, {FaultKind::duplicate_reply, 2, 1}});
    const auto t0 = Clock::now();
    const auto out = send_request(device, version, t0);
    ASSERT_EQ(out.size(), 3u);
    // The two pieces joined must equal the copy, so splitting neither loses nor repeats a byte.
    Bytes joined = out[0].bytes;
    joined.insert(joined.end(), out[1].bytes.begin(), out[1].bytes.end());
    EXPECT_FALSE(out[0].bytes.empty());
    EXPECT_EQ(joined, out[2].bytes);
    EXPECT_EQ(out[1].due - out[0].due, std::chrono::milliseconds(5));
    // The gap of the copy counts from the second piece and not from the first, which puts the copy
    // 5 + 2 = 7 ms after the first piece.
    EXPECT_EQ(out[2].due - out[1].due, std::chrono::milliseconds(2));
    // A device without faults supplies the reference, so the copy is compared with a normal reply
    // and not just with the pieces.
    Device plain;
    EXPECT_EQ(out[2].bytes, send_request(plain, version)[0].bytes);
}

TEST(SimFaultEffects, APercentageHitsTheSameFramesForTheSameSeedAndAboutItsShare) {
    // Each call builds a new device and sets the seed before the plan, so equal seeds start from
    // equal state.
    auto hits = [](std::uint64_t seed) {
        Device device;
        device.SetFaultSeed(seed);
        // The count is far above the 1000 requests and never runs out, which leaves the 20 percent
        // as the only thing that decides.
        device.SetFaultPlan({{FaultKind::drop_replies, 0xFFFFFFFF, 0, 0, 0, 20}});
        std::string pattern;
        for (int i = 0; i < 1000; ++i)
            pattern += send_request(device, version).empty() ? 'x' : '.';
        return pattern;
    };
    const std::string a = hits(7);
    EXPECT_EQ(a, hits(7));
    EXPECT_NE(a, hits(8));
    // 20 percent of 1000 is 200. The limits lie 50 away on either side, about four standard
    // deviations for independent draws.
    const auto lost = std::count(a.begin(), a.end(), 'x');
    EXPECT_GT(lost, 150);
    EXPECT_LT(lost, 250);
}

TEST(SimFaultEffects, CorruptionOutsideTheRangeLeavesItsCrc) {
    Device device;
    send_request(device, erase);
    send_request(device, program_frame(0x10));
    // Taken before the plan is set, while 11 22 stand at 0x9D000010 and the flash behind them is
    // still erased.
    const std::uint16_t before = device.FlashCrc(0x9D000010, 2);
    device.SetFaultPlan({{FaultKind::corrupt_outside_range, 0, 0}});
    send_request(device, verify_payload(0x9D000010, 2));
    EXPECT_EQ(device.FlashCrc(0x9D000010, 2), before);
    // The first byte after the two-byte range read FF after the erase, so any other value shows
    // that the corruption took place there.
    EXPECT_NE(device.ReadFlash(0x9D000012, 1)[0], 0xFF);
}

TEST(SimFaultEffects, DelayPostponesEveryReply) {
    Device device;
    device.SetFaultPlan({{FaultKind::delay_replies, 40, 0}});
    const auto t0 = Clock::now();
    auto first = send_request(device, version, t0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].due - t0, std::chrono::milliseconds(40));
    // A request that arrives while the device is still waiting is handled after it.
    auto second = send_request(device, version, t0 + std::chrono::milliseconds(10));
    ASSERT_EQ(second.size(), 1u);
    // Handled on arrival, the second request would be due at 10 + 40 = 50 ms. It waits for the
    // first to finish at 40 ms and is then delayed by its own 40 ms, which makes 80.
    EXPECT_EQ(second[0].due - t0, std::chrono::milliseconds(80));
}

TEST(SimFaultEffects, NoiseHasTheAskedLengthAndNeverStartsOrSwallowsAFrame) {
    // Short noise often ends where a DLE would swallow the reply's SOH; long noise covers
    // every byte value in the middle.
    struct Case {
        std::uint32_t length;
        int replies;
    };
    // One-byte noise puts its first and last byte in the same place, so it is repeated far more
    // often to give a trailing DLE many chances to appear.
    for (const Case c : {Case{300, 50}, Case{1, 3000}}) {
        Device device;
        device.SetFaultPlan({{FaultKind::noise_before_reply, c.length, 0}});
        Bytes stream;
        for (int i = 0; i < c.replies; ++i) {
            auto out = send_request(device, version);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[0].bytes.size(), c.length);
            // No SOH, and no DLE left waiting for its escaped byte: a receiver that tracks
            // escapes between frames would take the reply's SOH as data.
            bool escape = false;
            for (std::uint8_t byte : out[0].bytes) {
                EXPECT_NE(byte, FRAME_SOH);
                // A DLE that is itself escaped does not open a new escape: after 10 10 the flag is
                // false, after 10 10 10 it is true again.
                escape = !escape && byte == FRAME_DLE;
            }
            EXPECT_FALSE(escape) << "reply " << i;
            stream.insert(stream.end(), out[0].bytes.begin(), out[0].bytes.end());
            stream.insert(stream.end(), out[1].bytes.begin(), out[1].bytes.end());
        }
        // A receiver reading the whole stream sees exactly the replies.
        const auto frames = decode_all(stream);
        // Noise taken for a frame would raise this count, and a swallowed SOH would lower it.
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.replies)) << c.length;
        for (const auto& f : frames) {
            EXPECT_EQ(f.status, DecodedFrame::Status::ok);
            EXPECT_EQ(f.payload, (Bytes{0x01, 0x01, 0x02}));
        }
    }
}

TEST(SimFaultEffects, BadCrcFrameCarriesTheReplyWithAWrongCrc) {
    Device device;
    device.SetFaultPlan({{FaultKind::bad_crc_before_reply, 0, 0}});
    const auto out = send_request(device, version);
    ASSERT_EQ(out.size(), 2u);
    const auto bad = decode_all(out[0].bytes);
    ASSERT_EQ(bad.size(), 1u);
    // The decoder hands out the payload of a frame with a bad CRC as well. reply_payload accepts
    // only valid frames, so the damaged one is checked through decode_all.
    EXPECT_EQ(bad[0].status, DecodedFrame::Status::bad_crc);
    EXPECT_EQ(bad[0].payload, (Bytes{0x01, 0x01, 0x02}));
    EXPECT_EQ(reply_payload(out[1].bytes), (Bytes{0x01, 0x01, 0x02}));
}

TEST(SimFaultEffects, CorruptionChangesTheVerifyAnswerOnce) {
    const Bytes data{0x10, 0x20, 0x30, 0x40};
    // The offset counts from the start of the verify range and is clamped to its last byte.
    struct Case {
        std::uint32_t offset;
        std::size_t index; // byte of `data` that ends up corrupted
    };
    // Offset 2 turns 30 into CF. Offset 1000 is past the four-byte range, so it falls back to
    // index 3 and turns 40 into BF.
    for (const Case c : {Case{2, 2}, Case{1000, 3}}) {
        Device device;
        send_request(device, program_payload({linear_record(0x1D00), data_record(0x0000, data)}));
        device.SetFaultPlan({{FaultKind::corrupt_before_verify, c.offset, 0}});
        Bytes expected = data;
        // The operand of ~ is promoted to int, so the cast is needed to get back to a single byte.
        expected[c.index] = static_cast<std::uint8_t>(~expected[c.index]);
        const std::uint16_t want = Crc16(expected);
        // Guards the test itself: if both CRCs were equal, the replies below could not tell
        // corrupted data from intact data.
        ASSERT_NE(want, Crc16(data));
        const Bytes want_reply{0x04, static_cast<std::uint8_t>(want),
                               static_cast<std::uint8_t>(want >> 8)};
        const auto req = verify_payload(0x9D000000, 4);
        // at(0) throws when nothing was sent, so a missing reply fails the test instead of reading
        // past an empty vector.
        EXPECT_EQ(reply_payload(send_request(device, req).at(0).bytes), want_reply);
        // The byte stays corrupted and is not flipped back by a second verify.
        EXPECT_EQ(reply_payload(send_request(device, req).at(0).bytes), want_reply);
        EXPECT_EQ(device.ReadFlash(0x9D000000, 4), expected);
    }
}

TEST(SimFaultEffects, SettingAPlanRestartsItsCounts) {
    Device device;
    device.SetFaultPlan({{FaultKind::drop_replies, 1, 1}});
    EXPECT_TRUE(send_request(device, version).empty());
    EXPECT_EQ(send_request(device, version).size(), 1u);
    // The same plan again: its single drop was used up by the first request, so the next reply is
    // lost only if the count starts over.
    device.SetFaultPlan({{FaultKind::drop_replies, 1, 1}});
    EXPECT_TRUE(send_request(device, version).empty());
    // A new plan replaces the old one. If plans were appended, two entries would be here.
    EXPECT_EQ(device.GetFaultPlan().size(), 1u);
    device.SetFaultPlan({});
    EXPECT_EQ(send_request(device, version).size(), 1u);
}

TEST(SimFaultEffects, IgnoredFramesAreStillLogged) {
    Device device;
    device.SetFaultPlan({{FaultKind::silent, 0, 0}});
    send_request(device, version);
    const auto log = device.Log();
    // Only the received frame is logged, as nothing was sent. Its CRC is good, so the note alone
    // tells why there was no answer.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].crcOk);
    EXPECT_EQ(log[0].note, "ignored (fault plan)");
}

} // namespace
} // namespace ostrel::sim::test
