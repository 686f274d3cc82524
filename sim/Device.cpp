/*
 * Simulates the bootloader's side of the link: received bytes become frames, each intact frame
 * runs a command handler, and the answer comes back as transmissions with due times. Receive
 * decodes, HandleFrame applies the fault plan and picks the handler, and Schedule encodes and
 * times the reply. Handlers change flash and counters at once; only the sending is timed, through
 * m_busyUntil, which lines frames up one after the other. The public methods that touch this state
 * hold m_mutex, while the private ones rely on the caller holding it.
 */
#include "sim/Device.h"

#include "sim/Crc16.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace ostrel::sim {

namespace {

// The caller makes sure that four bytes exist from `at`. Each byte is widened before its shift, so
// a top byte of 0x80 or more never reaches the sign bit of an int.
std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

const char* StatusNote(DecodedFrame::Status status) {
    switch (status) {
    case DecodedFrame::Status::ok:
        return "";
    case DecodedFrame::Status::bad_crc:
        return "rejected: bad CRC";
    case DecodedFrame::Status::too_short:
        return "rejected: too short";
    case DecodedFrame::Status::oversize:
        return "rejected: oversize";
    }
    return "";
}

} // namespace

const std::array<Device::CommandRow, 5> Device::COMMAND_TABLE{{
    {1, "version", &Device::Version},
    {2, "erase", &Device::Erase},
    {3, "program", &Device::Program},
    {4, "verify", &Device::Verify},
    {5, "run application", &Device::RunApplication},
}};

// m_busyUntil copies m_startTime, which works because the class declares m_startTime first; the
// device therefore starts out free.
Device::Device(DeviceOptions options)
    : m_startTime(Clock::now()), m_options(options), m_busyUntil(m_startTime) {}

// One call may complete several frames. They share the same arrival time, and m_busyUntil spaces
// their answers.
std::vector<Transmission> Device::Receive(std::span<const std::uint8_t> bytes,
                                          Clock::time_point arrival) {
    std::lock_guard lock(m_mutex);
    std::vector<DecodedFrame> frames;
    m_decoder.Feed(bytes, frames);
    std::vector<Transmission> out;
    for (auto& frame : frames) {
        HandleFrame(frame, arrival, out);
    }
    return out;
}

// Link and processing times pass through here, so switching the model off removes them all, while
// the delays and gaps of a fault plan still count.
std::chrono::microseconds Device::Modelled(std::chrono::microseconds time) const {
    return m_timing.enabled ? time : std::chrono::microseconds{0};
}

// Handles one decoded frame: log a rejected one, ask the fault plan, run the command, then work
// out when each piece of the answer leaves. The request is logged before its replies, so the log
// reads in the order of cause and effect.
void Device::HandleFrame(DecodedFrame& frame, Clock::time_point arrival,
                         std::vector<Transmission>& out) {
    LogEntry entry;
    entry.direction = LogEntry::Direction::received;
    entry.time = arrival;
    entry.crcOk = frame.status == DecodedFrame::Status::ok;
    entry.payload = std::move(frame.payload);
    entry.raw = std::move(frame.raw);
    // A rejected frame is only logged: it advances no fault-plan counter and takes no device time.
    if (!entry.crcOk) {
        entry.note = StatusNote(frame.status);
        m_log.Add(std::move(entry));
        return;
    }

    const std::uint8_t code = entry.payload[0];
    // Both counters go up before the plan is asked, so the first frame has ordinal 1 and a frame
    // the plan ignores still counts.
    const FrameOrdinals ordinals{code, ++m_framesSincePlan, ++m_commandFrames[code]};
    const FaultEffect effect = ApplyFaultPlan(m_plan, ordinals, m_faultSeed);
    if (!effect.act) {
        entry.note = "ignored (fault plan)";
        m_log.Add(std::move(entry));
        return;
    }

    const auto row = std::find_if(COMMAND_TABLE.begin(), COMMAND_TABLE.end(),
                                  [code](const CommandRow& r) { return r.code == code; });
    Reply reply;
    if (row == COMMAND_TABLE.end()) {
        reply.note = "unknown command";
    } else {
        // The handler runs even when the plan drops the answer, so a host that repeats an
        // unanswered erase makes the device erase twice.
        reply = (this->*(row->handler))(entry.payload, effect);
        reply.note = reply.note.empty() ? row->name : std::string(row->name) + ": " + reply.note;
    }

    const auto inbound = Modelled(LinkTransferTime(m_timing, entry.raw.size()));
    // Work starts when the request is fully in and the device is free. With arrival at 0 ms, 2 ms
    // on the link, busy until 5 ms and 1 ms of processing, the answer starts at 6 ms.
    Clock::time_point at = std::max(arrival + inbound, m_busyUntil);
    at += Modelled(ProcessingTime(m_timing, code));
    const bool answered = reply.send && effect.answer;
    if (reply.send && !effect.answer) {
        reply.note += " (reply dropped)";
    }
    entry.note = std::move(reply.note);
    m_log.Add(std::move(entry));

    if (answered) {
        at += effect.delay;
        if (effect.noiseBytes > 0) {
            Transmission noise{Transmission::Kind::noise, MakeNoise(effect.noiseBytes), at};
            // Moving `at` along with the noise makes the reply queue behind it.
            noise.due = at += Modelled(LinkTransferTime(m_timing, noise.bytes.size()));
            m_log.Add(
                LogEntry{LogEntry::Direction::sent, noise.due, {}, noise.bytes, false, "noise"});
            out.push_back(std::move(noise));
        }
        // The payload is copied here because the proper reply below moves it away.
        if (effect.badCrcFirst) {
            Schedule(Transmission::Kind::bad_crc_frame, reply.payload, false, at, out);
        }
        Schedule(Transmission::Kind::reply, std::move(reply.payload), true, at, out);
        // Kept before a split shortens the entry in `out`, since a duplicate repeats the whole
        // reply.
        const std::vector<std::uint8_t> wholeReply = out.back().bytes;
        if (effect.splitGap) {
            // The second piece leaves later; the first keeps the reply's place.
            Transmission& first = out.back();
            // An odd size gives the second piece the extra byte: 9 bytes split into 4 and 5.
            const auto half = static_cast<std::ptrdiff_t>(first.bytes.size() / 2);
            Transmission second{Transmission::Kind::reply_piece,
                                {first.bytes.begin() + half, first.bytes.end()},
                                first.due + *effect.splitGap};
            first.bytes.resize(static_cast<std::size_t>(half));
            first.kind = Transmission::Kind::reply_piece;
            // A copy or the next frame must follow the second piece, or due times would run
            // backwards.
            at = second.due;
            m_log.Add(LogEntry{LogEntry::Direction::sent,
                               at,
                               {},
                               second.bytes,
                               true,
                               "second piece of the reply"});
            out.push_back(std::move(second));
        }
        if (effect.duplicateGap) {
            // A link that delivers a frame twice: the copy follows the whole reply.
            at += *effect.duplicateGap + Modelled(LinkTransferTime(m_timing, wholeReply.size()));
            m_log.Add(
                LogEntry{LogEntry::Direction::sent, at, {}, wholeReply, true, "copy of the reply"});
            out.push_back(Transmission{Transmission::Kind::reply_copy, wholeReply, at});
        }
    }
    // Reached without an answer too, so a request that gets no reply still occupies the device for
    // its processing time.
    m_busyUntil = at;
}

// Encodes a payload as a frame and appends it to `out`. `at` comes in as the time sending starts
// and goes out as the time the last byte has left, which is also the frame's due time.
void Device::Schedule(Transmission::Kind kind, std::vector<std::uint8_t> payload, bool crcOk,
                      Clock::time_point& at, std::vector<Transmission>& out) {
    const std::uint16_t crc = Crc16(payload);
    // The complement differs from the true CRC in every bit, so the bad frame can never pass by
    // chance.
    auto bytes = EncodeFrameWithCrc(payload, crcOk ? crc : static_cast<std::uint16_t>(~crc));
    at += Modelled(LinkTransferTime(m_timing, bytes.size()));
    m_log.Add(LogEntry{LogEntry::Direction::sent, at, std::move(payload), bytes, crcOk,
                       crcOk ? "reply" : "reply with bad CRC"});
    out.push_back(Transmission{kind, std::move(bytes), at});
}

// Draws bytes from a generator whose state carries over between calls, so successive noise differs
// but a new device given the same requests and faults repeats it.
std::vector<std::uint8_t> Device::MakeNoise(std::size_t count) {
    // Never SOH, so noise cannot start a frame, and never ending on an unpaired DLE, which
    // would make a receiver take the reply's SOH as data. Everything else may appear.
    count = std::min(count, NOISE_CAP);
    std::vector<std::uint8_t> noise;
    noise.reserve(count);
    bool escapePending = false;
    while (noise.size() < count) {
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        m_noiseState = m_noiseState * 1664525u + 1013904223u;
        std::uint8_t byte = static_cast<std::uint8_t>(m_noiseState >> 24);
        if (byte == FRAME_SOH) {
            continue;
        }
        if (noise.size() + 1 == count && !escapePending && byte == FRAME_DLE) {
            byte = 0x5A;
        }
        // A DLE right after an unpaired one completes the pair: for three in a row the flag goes
        // true, false, true.
        escapePending = !escapePending && byte == FRAME_DLE;
        noise.push_back(byte);
    }
    return noise;
}

Device::Reply Device::Version(std::span<const std::uint8_t>, const FaultEffect&) {
    return {true, {1, m_options.versionMajor, m_options.versionMinor}, {}};
}

// Resetting m_records along with the flash keeps record state from before the erase out of the
// next programming run.
Device::Reply Device::Erase(std::span<const std::uint8_t>, const FaultEffect&) {
    m_flash.EraseProgramFlash();
    m_records.Reset();
    ++m_eraseCount;
    return {true, {2}, {}};
}

// Applies the records behind the command byte. The answer is the same whether or not they had
// problems; those show only in the log note and the problem counters.
Device::Reply Device::Program(std::span<const std::uint8_t> payload, const FaultEffect&) {
    ++m_programFrames;
    std::vector<RecordProblem> found;
    m_records.Apply(payload.subspan(1), m_programFrames, m_flash, found);
    m_problemCount += found.size();
    for (const auto& problem : found) {
        // The list stops growing at its capacity, while m_problemCount goes on counting.
        if (m_problems.size() < RECORD_PROBLEM_CAPACITY) {
            m_problems.push_back(problem);
        }
    }
    std::string note = "frame " + std::to_string(m_programFrames);
    if (!found.empty()) {
        note += ", " + std::to_string(found.size()) +
                " record problem(s), first: " + std::string(ToString(found.front().kind));
    }
    return {true, {3}, std::move(note)};
}

// Expects 11 bytes: the command, start at 1, length at 5 and the host's CRC at 9, low bytes first.
// The host's CRC is only logged; the device answers with its own and leaves the comparison to the
// host.
Device::Reply Device::Verify(std::span<const std::uint8_t> payload, const FaultEffect& effect) {
    if (payload.size() < 11) {
        return {false, {}, "request too short, not answered"};
    }
    const std::uint32_t start = ReadLe32(payload, 1);
    const std::uint32_t requested = ReadLe32(payload, 5);
    const std::uint16_t hostCrc = static_cast<std::uint16_t>(payload[9] | (payload[10] << 8));
    const std::uint32_t length = std::min(requested, VERIFY_LENGTH_CAP);

    std::string note;
    if (effect.corruptOffset && !m_flashCorrupted && length > 0) {
        // The offset is clamped into the range: 500 in a range of 256 bytes hits start + 255. The
        // length check above keeps length - 1 from wrapping.
        const std::uint32_t address = start + std::min(*effect.corruptOffset, length - 1);
        m_flashCorrupted = m_flash.Corrupt(address);
        char text[48];
        std::snprintf(text, sizeof text, "corrupted 0x%08X, ", address);
        note += m_flashCorrupted ? text : "nothing to corrupt, ";
    }
    if (effect.corruptOutside && !m_flashCorrupted) {
        // The first byte past the range, or the last before it when the range ends the flash:
        // a change that the requested range does not see.
        const std::uint32_t address = m_flash.Corrupt(start + length) ? start + length : start - 1;
        // If address is still start + length, the call above has already made the change, and the
        // short circuit avoids a second one.
        m_flashCorrupted = address == start + length || m_flash.Corrupt(address);
        char text[48];
        std::snprintf(text, sizeof text, "corrupted 0x%08X outside the range, ", address);
        note += m_flashCorrupted ? text : "nothing to corrupt, ";
    }
    // Computed after the faults, so a byte corrupted inside the range shows in this very answer.
    const std::uint16_t crc = m_flash.Crc(start, length);
    char text[96];
    std::snprintf(text, sizeof text, "0x%08X+%u crc 0x%04X (host 0x%04X)%s", start, requested, crc,
                  hostCrc, length < requested ? " length capped" : "");
    note += text;
    // The CRC goes out low byte first: 0x1234 is sent as 4, 0x34, 0x12.
    return {true,
            {4, static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)},
            std::move(note)};
}

// The start is recorded whether or not it is acknowledged; acknowledgeRun decides only if the 5 is
// sent.
Device::Reply Device::RunApplication(std::span<const std::uint8_t>, const FaultEffect&) {
    m_appStarted = true;
    return {m_options.acknowledgeRun, {5}, "application started"};
}

void Device::SetVersion(std::uint8_t major, std::uint8_t minor) {
    std::lock_guard lock(m_mutex);
    m_options.versionMajor = major;
    m_options.versionMinor = minor;
}

void Device::SetAcknowledgeRun(bool acknowledge) {
    std::lock_guard lock(m_mutex);
    m_options.acknowledgeRun = acknowledge;
}

// Only the fault-plan state starts over; flash contents, the erase and program counts and
// m_busyUntil carry on.
void Device::SetFaultPlan(FaultPlan plan) {
    std::lock_guard lock(m_mutex);
    m_plan = std::move(plan);
    m_framesSincePlan = 0;
    m_commandFrames.fill(0);
    m_flashCorrupted = false;
}

void Device::SetFaultSeed(std::uint64_t seed) {
    std::lock_guard lock(m_mutex);
    m_faultSeed = seed;
}

FaultPlan Device::GetFaultPlan() const {
    std::lock_guard lock(m_mutex);
    return m_plan;
}

void Device::SetTiming(const TimingModel& timing) {
    std::lock_guard lock(m_mutex);
    m_timing = timing;
}

TimingModel Device::Timing() const {
    std::lock_guard lock(m_mutex);
    return m_timing;
}

// One lock covers the whole copy, so no frame can change the flash halfway through.
std::vector<std::uint8_t> Device::ReadFlash(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = m_flash.Read(address + static_cast<std::uint32_t>(i));
    }
    return bytes;
}

std::uint16_t Device::FlashCrc(std::uint32_t address, std::uint32_t length) const {
    std::lock_guard lock(m_mutex);
    return m_flash.Crc(address, length);
}

unsigned Device::EraseCount() const {
    std::lock_guard lock(m_mutex);
    return m_eraseCount;
}

unsigned Device::ProgramFrameCount() const {
    std::lock_guard lock(m_mutex);
    return m_programFrames;
}

bool Device::AppStarted() const {
    std::lock_guard lock(m_mutex);
    return m_appStarted;
}

// Counts every problem found, so it can exceed the size of the list from RecordProblems.
std::size_t Device::RecordErrorCount() const {
    std::lock_guard lock(m_mutex);
    return m_problemCount;
}

std::vector<RecordProblem> Device::RecordProblems() const {
    std::lock_guard lock(m_mutex);
    return m_problems;
}

std::uint64_t Device::IgnoredBytes() const {
    std::lock_guard lock(m_mutex);
    return m_decoder.IgnoredBytes();
}

// Receive adds log entries while holding m_mutex, which is not recursive, so an observer must not
// call back into methods that lock it.
void Device::SetLogObserver(std::function<void(const LogEntry&)> observer) {
    m_log.SetObserver(std::move(observer));
}

} // namespace ostrel::sim
