#include "sim/Device.h"

#include "sim/Crc16.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace ostrel::sim {

namespace {

std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

const char* status_note(DecodedFrame::Status status) {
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

const std::array<Device::CommandRow, 5> Device::command_table{{
    {1, "version", &Device::version},
    {2, "erase", &Device::erase},
    {3, "program", &Device::program},
    {4, "verify", &Device::verify},
    {5, "run application", &Device::run_application},
}};

Device::Device(DeviceOptions options)
    : start_time_(Clock::now()), options_(options), busy_until_(start_time_) {}

std::vector<Transmission> Device::receive(std::span<const std::uint8_t> bytes,
                                          Clock::time_point arrival) {
    std::lock_guard lock(mutex_);
    std::vector<DecodedFrame> frames;
    decoder_.feed(bytes, frames);
    std::vector<Transmission> out;
    for (auto& frame : frames) {
        handle_frame(frame, arrival, out);
    }
    return out;
}

std::chrono::microseconds Device::modelled(std::chrono::microseconds time) const {
    return timing_.enabled ? time : std::chrono::microseconds{0};
}

void Device::handle_frame(DecodedFrame& frame, Clock::time_point arrival,
                          std::vector<Transmission>& out) {
    LogEntry entry;
    entry.direction = LogEntry::Direction::received;
    entry.time = arrival;
    entry.crc_ok = frame.status == DecodedFrame::Status::ok;
    entry.payload = std::move(frame.payload);
    entry.raw = std::move(frame.raw);
    if (!entry.crc_ok) {
        entry.note = status_note(frame.status);
        log_.add(std::move(entry));
        return;
    }

    const std::uint8_t code = entry.payload[0];
    const FrameOrdinals ordinals{code, ++frames_since_plan_, ++command_frames_[code]};
    const FaultEffect effect = apply_fault_plan(plan_, ordinals, fault_seed_);
    if (!effect.act) {
        entry.note = "ignored (fault plan)";
        log_.add(std::move(entry));
        return;
    }

    const auto row = std::find_if(command_table.begin(), command_table.end(),
                                  [code](const CommandRow& r) { return r.code == code; });
    Reply reply;
    if (row == command_table.end()) {
        reply.note = "unknown command";
    } else {
        reply = (this->*(row->handler))(entry.payload, effect);
        reply.note = reply.note.empty() ? row->name : std::string(row->name) + ": " + reply.note;
    }

    const auto inbound = modelled(link_transfer_time(timing_, entry.raw.size()));
    Clock::time_point at = std::max(arrival + inbound, busy_until_);
    at += modelled(processing_time(timing_, code));
    const bool answered = reply.send && effect.answer;
    if (reply.send && !effect.answer) {
        reply.note += " (reply dropped)";
    }
    entry.note = std::move(reply.note);
    log_.add(std::move(entry));

    if (answered) {
        at += effect.delay;
        if (effect.noise_bytes > 0) {
            Transmission noise{Transmission::Kind::noise, make_noise(effect.noise_bytes), at};
            noise.due = at += modelled(link_transfer_time(timing_, noise.bytes.size()));
            log_.add(
                LogEntry{LogEntry::Direction::sent, noise.due, {}, noise.bytes, false, "noise"});
            out.push_back(std::move(noise));
        }
        if (effect.bad_crc_first) {
            schedule(Transmission::Kind::bad_crc_frame, reply.payload, false, at, out);
        }
        schedule(Transmission::Kind::reply, std::move(reply.payload), true, at, out);
        const std::vector<std::uint8_t> whole_reply = out.back().bytes;
        if (effect.split_gap) {
            // The second piece leaves later; the first keeps the reply's place.
            Transmission& first = out.back();
            const auto half = static_cast<std::ptrdiff_t>(first.bytes.size() / 2);
            Transmission second{Transmission::Kind::reply_piece,
                                {first.bytes.begin() + half, first.bytes.end()},
                                first.due + *effect.split_gap};
            first.bytes.resize(static_cast<std::size_t>(half));
            first.kind = Transmission::Kind::reply_piece;
            at = second.due;
            log_.add(LogEntry{LogEntry::Direction::sent,
                              at,
                              {},
                              second.bytes,
                              true,
                              "second piece of the reply"});
            out.push_back(std::move(second));
        }
        if (effect.duplicate_gap) {
            // A link that delivers a frame twice: the copy follows the whole reply.
            at += *effect.duplicate_gap + modelled(link_transfer_time(timing_, whole_reply.size()));
            log_.add(LogEntry{
                LogEntry::Direction::sent, at, {}, whole_reply, true, "copy of the reply"});
            out.push_back(Transmission{Transmission::Kind::reply_copy, whole_reply, at});
        }
    }
    busy_until_ = at;
}

void Device::schedule(Transmission::Kind kind, std::vector<std::uint8_t> payload, bool crc_ok,
                      Clock::time_point& at, std::vector<Transmission>& out) {
    const std::uint16_t crc = crc16(payload);
    auto bytes = encode_frame_with_crc(payload, crc_ok ? crc : static_cast<std::uint16_t>(~crc));
    at += modelled(link_transfer_time(timing_, bytes.size()));
    log_.add(LogEntry{LogEntry::Direction::sent, at, std::move(payload), bytes, crc_ok,
                      crc_ok ? "reply" : "reply with bad CRC"});
    out.push_back(Transmission{kind, std::move(bytes), at});
}

std::vector<std::uint8_t> Device::make_noise(std::size_t count) {
    // Never SOH, so noise cannot start a frame, and never ending on an unpaired DLE, which
    // would make a receiver take the reply's SOH as data. Everything else may appear.
    count = std::min(count, noise_cap);
    std::vector<std::uint8_t> noise;
    noise.reserve(count);
    bool escape_pending = false;
    while (noise.size() < count) {
        noise_state_ = noise_state_ * 1664525u + 1013904223u;
        std::uint8_t byte = static_cast<std::uint8_t>(noise_state_ >> 24);
        if (byte == frame_soh) {
            continue;
        }
        if (noise.size() + 1 == count && !escape_pending && byte == frame_dle) {
            byte = 0x5A;
        }
        escape_pending = !escape_pending && byte == frame_dle;
        noise.push_back(byte);
    }
    return noise;
}

Device::Reply Device::version(std::span<const std::uint8_t>, const FaultEffect&) {
    return {true, {1, options_.version_major, options_.version_minor}, {}};
}

Device::Reply Device::erase(std::span<const std::uint8_t>, const FaultEffect&) {
    flash_.erase_program_flash();
    records_.reset();
    ++erase_count_;
    return {true, {2}, {}};
}

Device::Reply Device::program(std::span<const std::uint8_t> payload, const FaultEffect&) {
    ++program_frames_;
    std::vector<RecordProblem> found;
    records_.apply(payload.subspan(1), program_frames_, flash_, found);
    problem_count_ += found.size();
    for (const auto& problem : found) {
        if (problems_.size() < record_problem_capacity) {
            problems_.push_back(problem);
        }
    }
    std::string note = "frame " + std::to_string(program_frames_);
    if (!found.empty()) {
        note += ", " + std::to_string(found.size()) +
                " record problem(s), first: " + std::string(to_string(found.front().kind));
    }
    return {true, {3}, std::move(note)};
}

Device::Reply Device::verify(std::span<const std::uint8_t> payload, const FaultEffect& effect) {
    if (payload.size() < 11) {
        return {false, {}, "request too short, not answered"};
    }
    const std::uint32_t start = read_le32(payload, 1);
    const std::uint32_t requested = read_le32(payload, 5);
    const std::uint16_t host_crc = static_cast<std::uint16_t>(payload[9] | (payload[10] << 8));
    const std::uint32_t length = std::min(requested, verify_length_cap);

    std::string note;
    if (effect.corrupt_offset && !flash_corrupted_ && length > 0) {
        const std::uint32_t address = start + std::min(*effect.corrupt_offset, length - 1);
        flash_corrupted_ = flash_.corrupt(address);
        char text[48];
        std::snprintf(text, sizeof text, "corrupted 0x%08X, ", address);
        note += flash_corrupted_ ? text : "nothing to corrupt, ";
    }
    if (effect.corrupt_outside && !flash_corrupted_) {
        // The first byte past the range, or the last before it when the range ends the flash:
        // a change that the requested range does not see.
        const std::uint32_t address = flash_.corrupt(start + length) ? start + length : start - 1;
        flash_corrupted_ = address == start + length || flash_.corrupt(address);
        char text[48];
        std::snprintf(text, sizeof text, "corrupted 0x%08X outside the range, ", address);
        note += flash_corrupted_ ? text : "nothing to corrupt, ";
    }
    const std::uint16_t crc = flash_.crc(start, length);
    char text[96];
    std::snprintf(text, sizeof text, "0x%08X+%u crc 0x%04X (host 0x%04X)%s", start, requested, crc,
                  host_crc, length < requested ? " length capped" : "");
    note += text;
    return {true,
            {4, static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)},
            std::move(note)};
}

Device::Reply Device::run_application(std::span<const std::uint8_t>, const FaultEffect&) {
    app_started_ = true;
    return {options_.acknowledge_run, {5}, "application started"};
}

void Device::set_version(std::uint8_t major, std::uint8_t minor) {
    std::lock_guard lock(mutex_);
    options_.version_major = major;
    options_.version_minor = minor;
}

void Device::set_acknowledge_run(bool acknowledge) {
    std::lock_guard lock(mutex_);
    options_.acknowledge_run = acknowledge;
}

void Device::set_fault_plan(FaultPlan plan) {
    std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
    frames_since_plan_ = 0;
    command_frames_.fill(0);
    flash_corrupted_ = false;
}

void Device::set_fault_seed(std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    fault_seed_ = seed;
}

FaultPlan Device::fault_plan() const {
    std::lock_guard lock(mutex_);
    return plan_;
}

void Device::set_timing(const TimingModel& timing) {
    std::lock_guard lock(mutex_);
    timing_ = timing;
}

TimingModel Device::timing() const {
    std::lock_guard lock(mutex_);
    return timing_;
}

std::vector<std::uint8_t> Device::read_flash(std::uint32_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = flash_.read(address + static_cast<std::uint32_t>(i));
    }
    return bytes;
}

std::uint16_t Device::flash_crc(std::uint32_t address, std::uint32_t length) const {
    std::lock_guard lock(mutex_);
    return flash_.crc(address, length);
}

unsigned Device::erase_count() const {
    std::lock_guard lock(mutex_);
    return erase_count_;
}

unsigned Device::program_frame_count() const {
    std::lock_guard lock(mutex_);
    return program_frames_;
}

bool Device::app_started() const {
    std::lock_guard lock(mutex_);
    return app_started_;
}

std::size_t Device::record_error_count() const {
    std::lock_guard lock(mutex_);
    return problem_count_;
}

std::vector<RecordProblem> Device::record_problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

std::uint64_t Device::ignored_bytes() const {
    std::lock_guard lock(mutex_);
    return decoder_.ignored_bytes();
}

void Device::set_log_observer(std::function<void(const LogEntry&)> observer) {
    log_.set_observer(std::move(observer));
}

} // namespace ostrel::sim
