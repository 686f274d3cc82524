#pragma once

#include "sim/FaultPlan.h"
#include "sim/FlashModel.h"
#include "sim/FrameCodec.h"
#include "sim/FrameLog.h"
#include "sim/HexRecords.h"
#include "sim/Timing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace ostrel::sim {

struct DeviceOptions {
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 2;
    bool acknowledgeRun = false; // answer the run-application request with 05
};

// Bytes the device puts on its link, not before `due`. A transport sends transmissions in
// the order received; their due times never decrease.
struct Transmission {
    enum class Kind { reply, noise, bad_crc_frame, reply_copy, reply_piece };
    Kind kind = Kind::reply;
    std::vector<std::uint8_t> bytes;
    Clock::time_point due;
};

// The simulated bootloader, independent of any transport. Every member is thread-safe.
//
// The device works like a single-threaded bootloader: it handles one frame after the other,
// and a frame that arrives while it is still busy (erasing, delayed by a fault, sending) is
// handled when it is free. With the timing model on, "busy" includes the time the request
// and the reply spend on the link.
class Device {
public:
    explicit Device(DeviceOptions options = {});

    // Feeds bytes from the link, as they arrived at `arrival`; returns what to send back.
    std::vector<Transmission> Receive(std::span<const std::uint8_t> bytes,
                                      Clock::time_point arrival = Clock::now());

    void SetVersion(std::uint8_t major, std::uint8_t minor);
    void SetAcknowledgeRun(bool acknowledge);
    // A new plan counts frames afresh from the next one, and may corrupt flash once more.
    void SetFaultPlan(FaultPlan plan);
    FaultPlan GetFaultPlan() const;
    // Picks the frames that faults with a percentage hit; the same seed hits the same frames.
    void SetFaultSeed(std::uint64_t seed);
    void SetTiming(const TimingModel& timing);
    TimingModel Timing() const;

    std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t length) const;
    std::uint16_t FlashCrc(std::uint32_t address, std::uint32_t length) const;
    unsigned EraseCount() const;
    unsigned ProgramFrameCount() const;
    bool AppStarted() const;
    std::size_t RecordErrorCount() const;
    std::vector<RecordProblem> RecordProblems() const; // the first RECORD_PROBLEM_CAPACITY
    std::uint64_t IgnoredBytes() const;                // link bytes outside any frame

    std::vector<LogEntry> Log() const { return m_log.Snapshot(); }
    // Called for each log entry as it is added (see FrameLog::SetObserver).
    void SetLogObserver(std::function<void(const LogEntry&)> observer);
    Clock::time_point StartTime() const { return m_startTime; }

    static constexpr std::size_t RECORD_PROBLEM_CAPACITY = 4096;
    // A verify request longer than this is answered over the first VERIFY_LENGTH_CAP bytes.
    static constexpr std::uint32_t VERIFY_LENGTH_CAP = 0x00800000;
    // Noise before one reply is cut to this many bytes.
    static constexpr std::size_t NOISE_CAP = 65536;

private:
    struct Reply {
        bool send = false;
        std::vector<std::uint8_t> payload;
        std::string note;
    };
    using Handler = Reply (Device::*)(std::span<const std::uint8_t>, const FaultEffect&);
    struct CommandRow {
        std::uint8_t code;
        const char* name;
        Handler handler;
    };
    static const std::array<CommandRow, 5> COMMAND_TABLE;

    void HandleFrame(DecodedFrame& frame, Clock::time_point arrival,
                     std::vector<Transmission>& out);
    void Schedule(Transmission::Kind kind, std::vector<std::uint8_t> payload, bool crcOk,
                  Clock::time_point& at, std::vector<Transmission>& out);
    std::vector<std::uint8_t> MakeNoise(std::size_t count);
    std::chrono::microseconds Modelled(std::chrono::microseconds time) const;

    Reply Version(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply Erase(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply Program(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply Verify(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply RunApplication(std::span<const std::uint8_t> payload, const FaultEffect& effect);

    mutable std::mutex m_mutex;
    const Clock::time_point m_startTime;
    DeviceOptions m_options;
    FaultPlan m_plan;
    std::uint64_t m_faultSeed = 0;
    TimingModel m_timing;

    FrameDecoder m_decoder;
    FlashModel m_flash;
    RecordWriter m_records;
    std::vector<RecordProblem> m_problems;
    std::size_t m_problemCount = 0;

    unsigned m_eraseCount = 0;
    unsigned m_programFrames = 0;
    bool m_appStarted = false;

    // Fault-plan state since the plan was set.
    std::uint32_t m_framesSincePlan = 0;
    std::array<std::uint32_t, 256> m_commandFrames{};
    bool m_flashCorrupted = false;

    Clock::time_point m_busyUntil;
    std::uint32_t m_noiseState = 0x2545F491;

    FrameLog m_log;
};

} // namespace ostrel::sim
