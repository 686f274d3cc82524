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
    std::uint8_t version_major = 1;
    std::uint8_t version_minor = 2;
    bool acknowledge_run = false; // answer the run-application request with 05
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
    std::vector<Transmission> receive(std::span<const std::uint8_t> bytes,
                                      Clock::time_point arrival = Clock::now());

    void set_version(std::uint8_t major, std::uint8_t minor);
    void set_acknowledge_run(bool acknowledge);
    // A new plan counts frames afresh from the next one, and may corrupt flash once more.
    void set_fault_plan(FaultPlan plan);
    FaultPlan fault_plan() const;
    // Picks the frames that faults with a percentage hit; the same seed hits the same frames.
    void set_fault_seed(std::uint64_t seed);
    void set_timing(const TimingModel& timing);
    TimingModel timing() const;

    std::vector<std::uint8_t> read_flash(std::uint32_t address, std::size_t length) const;
    std::uint16_t flash_crc(std::uint32_t address, std::uint32_t length) const;
    unsigned erase_count() const;
    unsigned program_frame_count() const;
    bool app_started() const;
    std::size_t record_error_count() const;
    std::vector<RecordProblem> record_problems() const; // the first record_problem_capacity
    std::uint64_t ignored_bytes() const;                // link bytes outside any frame

    std::vector<LogEntry> log() const { return log_.snapshot(); }
    // Called for each log entry as it is added (see FrameLog::set_observer).
    void set_log_observer(std::function<void(const LogEntry&)> observer);
    Clock::time_point start_time() const { return start_time_; }

    static constexpr std::size_t record_problem_capacity = 4096;
    // A verify request longer than this is answered over the first verify_length_cap bytes.
    static constexpr std::uint32_t verify_length_cap = 0x00800000;
    // Noise before one reply is cut to this many bytes.
    static constexpr std::size_t noise_cap = 65536;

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
    static const std::array<CommandRow, 5> command_table;

    void handle_frame(DecodedFrame& frame, Clock::time_point arrival,
                      std::vector<Transmission>& out);
    void schedule(Transmission::Kind kind, std::vector<std::uint8_t> payload, bool crc_ok,
                  Clock::time_point& at, std::vector<Transmission>& out);
    std::vector<std::uint8_t> make_noise(std::size_t count);
    std::chrono::microseconds modelled(std::chrono::microseconds time) const;

    Reply version(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply erase(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply program(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply verify(std::span<const std::uint8_t> payload, const FaultEffect& effect);
    Reply run_application(std::span<const std::uint8_t> payload, const FaultEffect& effect);

    mutable std::mutex mutex_;
    const Clock::time_point start_time_;
    DeviceOptions options_;
    FaultPlan plan_;
    std::uint64_t fault_seed_ = 0;
    TimingModel timing_;

    FrameDecoder decoder_;
    FlashModel flash_;
    RecordWriter records_;
    std::vector<RecordProblem> problems_;
    std::size_t problem_count_ = 0;

    unsigned erase_count_ = 0;
    unsigned program_frames_ = 0;
    bool app_started_ = false;

    // Fault-plan state since the plan was set.
    std::uint32_t frames_since_plan_ = 0;
    std::array<std::uint32_t, 256> command_frames_{};
    bool flash_corrupted_ = false;

    Clock::time_point busy_until_;
    std::uint32_t noise_state_ = 0x2545F491;

    FrameLog log_;
};

} // namespace ostrel::sim
