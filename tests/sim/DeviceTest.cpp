/*
 * Drives a simulated Device with encoded request frames and checks its replies, its flash
 * contents, its record problems and its log. Most tests go through answer() or program(), which
 * frame a payload, hand it to the device and decode the one reply. Each test gets its own fixture
 * device, so flash, address base and counters start fresh, and table tests build a further device
 * per case for the same reason. Within a test the order of calls matters, because the address base
 * and the flash contents carry over from one frame to the next until an erase.
 */
#include "sim/Device.h"
#include "sim/Crc16.h"
#include "tests/sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

namespace ostrel::sim::test {
namespace {

using Kind = RecordProblem::Kind;

class SimDevice : public ::testing::Test {
protected:
    // The payload of the one reply to `request`, or empty when nothing was sent.
    Bytes answer(const Bytes& request) {
        const auto out = send_request(device, request);
        if (out.empty()) {
            return {};
        }
        // These checks are not fatal, so a surplus transmission is reported while the first one is
        // still decoded. The empty case has already returned, so out[0] exists.
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, Transmission::Kind::reply);
        return reply_payload(out[0].bytes);
    }

    // Expects the bare 03 acknowledgement. Faulty records are acknowledged in the same way, so a
    // test that cares whether the data was accepted must also look at the record errors or the
    // flash.
    void program(std::initializer_list<Bytes> records) {
        EXPECT_EQ(answer(program_payload(records)), Bytes{0x03});
    }

    Device device;
};

TEST_F(SimDevice, AnswersTheVersionRequestFrame) {
    // 01 opens the frame and 04 closes it. Between them stand the command 01, escaped as 10 01,
    // and its CRC 0x1021 with the low byte first: 21, then 10 escaped as 10 10.
    const Bytes request{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
    const auto out = device.Receive(request);
    ASSERT_EQ(out.size(), 1u);
    // 01 01 02 with CRC 0x2443, the two 01 bytes escaped.
    EXPECT_EQ(out[0].bytes, (Bytes{0x01, 0x10, 0x01, 0x10, 0x01, 0x02, 0x43, 0x24, 0x04}));

    device.SetVersion(3, 7);
    EXPECT_EQ(answer({0x01}), (Bytes{0x01, 0x03, 0x07}));
}

TEST_F(SimDevice, EraseClearsProgramFlash) {
    // The linear record supplies the upper half, 0x1D000000, and the data record adds 0x0100. The
    // device sets bit 31, so the bytes are read back at 0x9D000100.
    program({linear_record(0x1D00), data_record(0x0100, {0x12, 0x34})});
    EXPECT_EQ(device.ReadFlash(0x9D000100, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(answer({0x02}), Bytes{0x02});
    EXPECT_EQ(device.ReadFlash(0x9D000100, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(device.EraseCount(), 1u);
}

TEST_F(SimDevice, ProgramRecordsLandByteExactly) {
    // The run holds 01, 04 and 10, which have a meaning in the framing, so it also shows that
    // escaping leaves the data and the record lengths intact.
    const Bytes run1{0x00, 0x01, 0x04, 0x10, 0xFF, 0x7E, 0x80, 0x81};
    const Bytes run2{0xDE, 0xAD, 0xBE, 0xEF};
    // Two records in one frame, the second right behind the first.
    program({linear_record(0x1D00), data_record(0x5180, run1), data_record(0x5188, run2)});
    // Reads one byte before the first run and one after the second: 1 + 8 + 4 + 1 = 14 bytes from
    // 0x517F to 0x518C. The FF at each end proves that nothing spilled over.
    auto bytes = device.ReadFlash(0x9D00517F, 14);
    EXPECT_EQ(bytes, (Bytes{0xFF, 0x00, 0x01, 0x04, 0x10, 0xFF, 0x7E, 0x80, 0x81, 0xDE, 0xAD, 0xBE,
                            0xEF, 0xFF}));
    EXPECT_EQ(device.RecordErrorCount(), 0u);
}

TEST_F(SimDevice, AddressRecordsGovernLaterFrames) {
    struct Case {
        const char* name;
        Bytes address_record;
        std::uint16_t offset;
        std::uint32_t device_address;
    };
    // In the last case the segment record alone would give a base of 0x1000 * 16 = 0x10000. Had it
    // been added to the linear base, the data would land at 0x9D010010 instead of 0x9D000010.
    const Case cases[] = {
        {"linear 1D00, bit 31 added", linear_record(0x1D00), 0x0010, 0x9D000010},
        {"linear 9D00, bit 31 already set", linear_record(0x9D00), 0x0020, 0x9D000020},
        {"linear 9D4F, last page", linear_record(0x9D4F), 0xFFFE, 0x9D4FFFFE},
        {"linear 1FC0, boot flash", linear_record(0x1FC0), 0x0BF0, 0x9FC00BF0},
        {"linear after segment drops the segment base",
         concat(record(0x02, 0, {0x10, 0x00}), linear_record(0x1D00)), 0x0010, 0x9D000010},
    };
    for (const auto& c : cases) {
        // A device shared between the cases would keep the previous base and could hide an address
        // record that had no effect.
        Device fresh;
        // The address record and the data travel in different frames.
        EXPECT_FALSE(send_request(fresh, program_payload({c.address_record})).empty());
        EXPECT_FALSE(
            send_request(fresh, program_payload({data_record(c.offset, {0xA5, 0x5A})})).empty());
        EXPECT_EQ(fresh.ReadFlash(c.device_address, 2), (Bytes{0xA5, 0x5A})) << c.name;
        EXPECT_EQ(fresh.RecordErrorCount(), 0u) << c.name;
    }
}

TEST_F(SimDevice, EndOfFileAndStartRecordsAreAcceptedQuietly) {
    // The start record stands between the linear record and the data on purpose: its four bytes
    // must not disturb the base, so 11 still lands at 0x9D000000.
    program({linear_record(0x1D00), record(0x05, 0, {0x9D, 0x00, 0x10, 0x00}),
             data_record(0x0000, {0x11}), record(0x01, 0, {})});
    EXPECT_EQ(device.ReadFlash(0x9D000000, 1), Bytes{0x11});
    EXPECT_EQ(device.RecordErrorCount(), 0u);
}

TEST_F(SimDevice, RecordProblemsAreCountedWithTheirKind) {
    Bytes bad_sum = data_record(0x0000, {0x42});
    // The right checksum is BD, since 01 + 42 = 43 and its two's complement is BD. Flipping the
    // lowest bit gives BC, so the record no longer sums to zero.
    bad_sum.back() ^= 0x01;
    // The full record has 4 + 4 + 1 = 9 bytes. Cutting two removes the checksum and the last data
    // byte, while the count still promises four.
    Bytes cut = data_record(0x0010, {1, 2, 3, 4});
    cut.resize(cut.size() - 2);
    struct Case {
        const char* name;
        Bytes payload;
        Kind kind;
        std::uint32_t address;
    };
    // The address is expected only for data outside flash and is 0 for the other kinds. It is the
    // device address with bit 31 set: segment 0x1000 gives 0x10000, plus offset 0x10 makes
    // 0x80010010. Without any base, offset 0x1234 becomes 0x80001234.
    const Case cases[] = {
        {"bad checksum", program_payload({linear_record(0x1D00), bad_sum}), Kind::bad_checksum, 0},
        {"truncated", program_payload({linear_record(0x1D00), cut}), Kind::truncated, 0},
        {"fewer than five bytes left", program_payload({linear_record(0x1D00), {0x00, 0x00}}),
         Kind::truncated, 0},
        {"no linear base", program_payload({data_record(0x1234, {0x01})}), Kind::outside_flash,
         0x80001234},
        {"segment base", program_payload({record(0x02, 0, {0x10, 0x00}), data_record(0x10, {1})}),
         Kind::outside_flash, 0x80010010},
        {"segment after linear drops the linear base",
         program_payload(
             {linear_record(0x1D00), record(0x02, 0, {0x00, 0x00}), data_record(0x10, {1})}),
         Kind::outside_flash, 0x80000010},
        {"beyond program flash",
         program_payload({linear_record(0x1D50), data_record(0x0000, {0x01})}), Kind::outside_flash,
         0x9D500000},
        {"address record of one byte", program_payload({record(0x04, 0, {0x1D})}),
         Kind::bad_address, 0},
        {"undefined type", program_payload({record(0x07, 0, {0x00})}), Kind::unknown_type, 0},
    };
    for (const auto& c : cases) {
        Device fresh;
        EXPECT_FALSE(send_request(fresh, c.payload).empty()) << c.name << ": still acknowledged";
        const auto problems = fresh.RecordProblems();
        // Must be fatal, because the checks below index the first problem.
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_EQ(problems[0].kind, c.kind) << c.name;
        EXPECT_EQ(problems[0].address, c.address) << c.name;
        // Program frames are numbered from 1, and each fresh device has received just one.
        EXPECT_EQ(problems[0].programFrame, 1u) << c.name;
        EXPECT_EQ(fresh.RecordErrorCount(), 1u) << c.name;
    }
}

TEST_F(SimDevice, RecordWithBadChecksumIsNotWritten) {
    Bytes bad_sum = data_record(0x0000, {0x42});
    bad_sum.back() ^= 0x01;
    // The record behind the bad one must still be found and written, so a wrong checksum skips a
    // single record and not the rest of the frame.
    program({linear_record(0x1D00), bad_sum, data_record(0x0001, {0x43})});
    EXPECT_EQ(device.ReadFlash(0x9D000000, 2), (Bytes{0xFF, 0x43}));
}

TEST_F(SimDevice, ProgrammingOverDataWithoutEraseIsReported) {
    program({linear_record(0x1D00), data_record(0x0000, {0x0F})});
    // The same data again, as after a lost acknowledgement, is no fault.
    program({data_record(0x0000, {0x0F})});
    EXPECT_EQ(device.RecordErrorCount(), 0u);
    // Flash can only clear bits: F0 over 0F leaves 00.
    program({data_record(0x0000, {0xF0})});
    EXPECT_EQ(device.ReadFlash(0x9D000000, 1), Bytes{0x00});
    ASSERT_EQ(device.RecordProblems().size(), 1u);
    EXPECT_EQ(device.RecordProblems()[0].kind, Kind::not_erased);
    // Frames without a problem count too: the first write and its repetition are frames 1 and 2.
    EXPECT_EQ(device.RecordProblems()[0].programFrame, 3u);
}

TEST_F(SimDevice, EraseResetsTheAddressBase) {
    program({linear_record(0x1D00)});
    EXPECT_EQ(answer({0x02}), Bytes{0x02});
    // No linear record is sent again after the erase. A base that survived would put this byte at
    // 0x9D000000 without a problem; with the base gone it addresses 0x80000000, outside flash.
    program({data_record(0x0000, {0x01})});
    ASSERT_EQ(device.RecordProblems().size(), 1u);
    EXPECT_EQ(device.RecordProblems()[0].kind, Kind::outside_flash);
}

TEST_F(SimDevice, VerifyAnswersTheCrcOfTheRange) {
    const std::string_view digits = "123456789";
    program({linear_record(0x1D00), data_record(0x0000, Bytes(digits.begin(), digits.end()))});
    // The CRC of these nine digits is 0x31C3, sent with the low byte first. The request carries 0
    // as its own CRC, so the answer reports what the device computed and does not echo the
    // request.
    EXPECT_EQ(answer(verify_payload(0x9D000000, 9)), (Bytes{0x04, 0xC3, 0x31}));
    // Zero length: CRC 0.
    EXPECT_EQ(answer(verify_payload(0x9D000000, 0)), (Bytes{0x04, 0x00, 0x00}));
}

TEST_F(SimDevice, VerifyReadsBytesOutsideFlashAsErased) {
    // Offset FFFE on page 0x1D4F is the last pair of bytes in program flash, so a four-byte verify
    // from there runs two bytes past the end.
    program({linear_record(0x1D4F), data_record(0xFFFE, {0x12, 0x34})});
    // Two programmed bytes, then two past the end of program flash.
    const Bytes expected{0x12, 0x34, 0xFF, 0xFF};
    const std::uint16_t crc = Crc16(expected);
    EXPECT_EQ(answer(verify_payload(0x9D4FFFFE, 4)),
              (Bytes{0x04, static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)}));
}

TEST_F(SimDevice, VerifyOfAHugeRangeIsCapped) {
    // The expected value uses the cap as its length, so the full 32-bit length must give the same
    // CRC as the capped one.
    const std::uint16_t capped = device.FlashCrc(0x9D000000, Device::VERIFY_LENGTH_CAP);
    EXPECT_EQ(
        answer(verify_payload(0x9D000000, 0xFFFFFFFF)),
        (Bytes{0x04, static_cast<std::uint8_t>(capped), static_cast<std::uint8_t>(capped >> 8)}));
}

TEST_F(SimDevice, ShortVerifyRequestIsNotAnswered) {
    Bytes request = verify_payload(0x9D000000, 4);
    // A complete verify payload has 1 + 4 + 4 + 2 = 11 bytes. The frame CRC is computed after the
    // cut, so the frame itself is valid and only the payload is one byte short.
    request.pop_back();
    EXPECT_TRUE(answer(request).empty());
}

TEST_F(SimDevice, RunApplicationIsSilentUnlessAcknowledgementIsOn) {
    EXPECT_TRUE(answer({0x05}).empty());
    // The silence must not mean that the command was ignored: the application counts as started
    // although no reply went out.
    EXPECT_TRUE(device.AppStarted());
    device.SetAcknowledgeRun(true);
    EXPECT_EQ(answer({0x05}), Bytes{0x05});
}

TEST_F(SimDevice, UnknownCommandsAreLoggedButNotAnswered) {
    // 00 and 06 lie directly on either side of the commands used here, 01 to 05, and FF is the top
    // of the range.
    for (std::uint8_t code : {0x00, 0x06, 0xFF}) {
        EXPECT_TRUE(answer({code}).empty()) << int(code);
    }
    const auto log = device.Log();
    // One entry per request, all of them received frames; a reply would have added a second entry.
    ASSERT_EQ(log.size(), 3u);
    for (const auto& entry : log) {
        EXPECT_EQ(entry.note, "unknown command");
        EXPECT_TRUE(entry.crcOk);
    }
}

TEST_F(SimDevice, LogKeepsFramesInAndOutInOrder) {
    const auto t0 = Clock::now();
    send_request(device, {0x01}, t0);
    // The CRC of 02 is 0x2042, so the high byte 21 differs from the right one by a single bit.
    device.Receive(Bytes{0x01, 0x02, 0x42, 0x21, 0x04}, t0); // erase with a bad CRC
    const auto log = device.Log();
    // The version request adds two entries, itself and its reply. The rejected frame adds only
    // itself.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].direction, LogEntry::Direction::received);
    EXPECT_EQ(log[0].payload, Bytes{0x01});
    EXPECT_EQ(log[0].raw, EncodeFrame(Bytes{0x01}));
    EXPECT_TRUE(log[0].crcOk);
    EXPECT_EQ(log[0].time, t0);
    EXPECT_EQ(log[1].direction, LogEntry::Direction::sent);
    EXPECT_EQ(log[1].payload, (Bytes{0x01, 0x01, 0x02}));
    // The time of sending is only bounded from below, as the reply need not carry the time passed
    // to Receive.
    EXPECT_GE(log[1].time, log[0].time);
    EXPECT_EQ(log[2].direction, LogEntry::Direction::received);
    EXPECT_FALSE(log[2].crcOk);
    EXPECT_EQ(log[2].note, "rejected: bad CRC");

    // The time is printed relative to the second argument, so an entry made at t0 shows 0.000 ms.
    const std::string line = FormatLogEntry(log[0], t0);
    EXPECT_NE(line.find("0.000 ms <-"), std::string::npos) << line;
    EXPECT_NE(line.find("01 10 01 21 10 10 04"), std::string::npos) << line;
}

TEST_F(SimDevice, ConcurrentFeedersEachGetTheirReplies) {
    constexpr int per_thread = 200;
    // Each thread counts through its own pointer, so the device is the only object they share.
    // Reading the log between requests makes copies of it compete with the other thread's writes.
    auto feed = [this](std::size_t* replies) {
        for (int i = 0; i < per_thread; ++i) {
            *replies += send_request(device, {0x01}).size();
            (void)device.Log().size();
        }
    };
    std::size_t a = 0;
    std::size_t b = 0;
    std::thread first(feed, &a);
    std::thread second(feed, &b);
    // Both threads must have ended before a and b are read, and before the captured device goes
    // away.
    first.join();
    second.join();
    EXPECT_EQ(a, std::size_t{per_thread});
    EXPECT_EQ(b, std::size_t{per_thread});
    // Two threads send 200 requests each, and every request leaves a received and a sent entry: 2
    // * 200 * 2 = 800.
    EXPECT_EQ(device.Log().size(), 4u * per_thread);
}

} // namespace
} // namespace ostrel::sim::test
