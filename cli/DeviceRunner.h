#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/Reporter.h"
#include "runner/FlashSession.h"
#include "runner/ParallelRuns.h"

class CAppendFile;

namespace ostrel::cli {

struct FirmwareText;

class DeviceBoard;

// How one device's run ended.
struct DeviceEnd {
    std::string name;
    // The device as known: {"link": "usb", "path", "serial_number", "location"}, {"link":
    // "serial", "port"} or {"link": "udp", "host", "port"}.
    Json identity;
    Outcome outcome = Outcome::no_link;
    double seconds = 0;
    // The firmware the run sent as FirmwareRecord gives it; null for a command that sends none.
    Json firmware;
    runner::DeviceLeft left;
    std::string bootloaderVersion; // "1.2"; empty when the bootloader never answered
    // The place of the device among those the runner was given, first 0.
    std::size_t order = 0;
};

// What a device's end adds to the JSON result: "bootloader_version" once the bootloader
// answered, and after a failure "device_state" (with "records_sent" and "records" while it
// was being programmed).
Json EndFields(const DeviceEnd& end);

// {"source", "format", "sha256", "verify_start", "verify_length", "crc"} of a firmware text, as
// `info` shows them, and "signed_by" and "trusted_comment" when its signature was checked.
Json FirmwareRecord(const FirmwareText& firmware);

// How a device is known, from its target and the USB device its run opened (empty when it
// opened none, or on another link): its name (a USB device's path, which --device takes and
// which stays unique while it is plugged in, unlike a serial number, which a device may lack
// or share; a serial port's path; a UDP target's HOST:PORT), and its JSON identity,
// {"link": "usb", "path", "serial_number", "location"}, {"link": "serial", "port"} or
// {"link": "udp", "host", "port"}. A USB device that never opened is known by what chose it.
struct DeviceIdentity {
    std::string name;
    Json identity;
};
DeviceIdentity IdentityOf(const DeviceTarget& target, const HidDeviceInfo& opened);

// The target for each way the options name devices, each named (IdentityOf): every matching
// USB device present (--all), or each --serial PORT and --udp HOST[:PORT] given.
std::vector<DeviceTarget> TargetsOf(const Options& options);

// Runs one command on several devices at once (runner::ParallelRuns): each device added gets
// its own DeviceCommand (its own engine, worker and link) on a thread of its own, started at
// once, so that a device that goes silent, fails or is pulled out changes nothing for the others.
// Devices may be added while others run (a station adds each device as it is plugged in). Each
// device's lines carry its name; on a terminal each device has a line of its own, redrawn in place.
// Ctrl-C ends every run, each saying where its device was left.
//
//     DeviceRunner runner(spec, options, settings, &record, [](const DeviceEnd& end) { ... });
//     for (DeviceTarget& target : TargetsOf(options))
//         runner.Add(std::move(target));
//     runner.Wait();
//     return runner.Finish(spec.name, reporter);
//
// Thread-safe: Add, Wait and Ends may be called from any thread; the callback is called on the
// device's own thread, once per device, after its record line is written.
class DeviceRunner {
public:
    using EndCallback = std::function<void(const DeviceEnd&)>;

    // `options` are what every device's run shares (firmware, trace...); each target added
    // brings the rest. `output` is the run's settings (descriptors, JSON, quiet, trace); each
    // device gets a Reporter of its own with its name. `record`, when not null, gets one JSON
    // line per finished device (RecordLine). `options` and `record` must outlive the runner.
    DeviceRunner(const CommandSpec& spec, const Options& options, const Reporter::Settings& output,
                 CAppendFile* record, EndCallback onEnd = {});
    // Waits for every device that is still running.
    ~DeviceRunner();
    DeviceRunner(const DeviceRunner&) = delete;
    DeviceRunner& operator=(const DeviceRunner&) = delete;

    // Starts the command on the target, which must be named, at once, on its own thread. When no
    // thread can be started the device ends at once as no_link, and is reported and counted as
    // such.
    void Add(DeviceTarget target);
    // Until every device added so far has ended.
    void Wait();
    // The devices that have ended, in the order they ended.
    std::vector<DeviceEnd> Ends() const;

    // After Wait: writes the summary (a line of its own, then a row per device in the order
    // the devices were added: name, serial number, outcome, seconds; then the totals) through
    // `reporter`, or in JSON the result with a "devices" array and the totals, and returns the
    // exit code. A run over given devices exits 0 when every device succeeded, with the
    // interrupt's status after Ctrl-C, 3 when no device could be found or opened, 1 otherwise.
    // A station (`station`) is ended by Ctrl-C as a matter of course, so it exits by its
    // devices alone: 0 when none failed, none at all included, 1 when any failed.
    int Finish(std::string_view command, Reporter& reporter, bool station = false) const;

private:
    struct Job;
    void End(Job& job, DeviceEnd end);

    const CommandSpec& m_spec;
    const Options& m_options;
    const Reporter::Settings m_output;
    CAppendFile* const m_record;
    const EndCallback m_onEnd;
    std::unique_ptr<DeviceBoard> m_board;
    // Every device's writes to the shared descriptors, one at a time (Reporter::Settings).
    std::mutex m_outputLock;
    const std::chrono::steady_clock::time_point m_traceStart = std::chrono::steady_clock::now();

    mutable std::mutex m_lock;
    // The record's lines, one device's at a time.
    std::mutex m_recordLock;
    size_t m_added = 0;
    std::vector<DeviceEnd> m_ends;
    // Last: destroyed first, so that no device's work outlives what it uses.
    runner::ParallelRuns m_runs;
};

// Runs one device command on one target as a DeviceCommand, timed, with what a record needs;
// an unnamed target is named by the device it opened (IdentityOf).
DeviceEnd RunOneDevice(const CommandSpec& spec, const Options& options, const DeviceTarget& target,
                       Reporter& reporter);

// The record line of a finished device, with its line feed: {"time" (UTC, ISO 8601),
// "device", the identity, "command", "firmware", "outcome", "exit_code", "seconds"}.
std::string RecordLine(std::string_view command, const DeviceEnd& end);
// Appends the device's record line to `record`, with a warning through `reporter` when it
// cannot be written.
void AppendRecord(CAppendFile& record, std::string_view command, const DeviceEnd& end,
                  Reporter& reporter);

// Opens the --record file for appending; on failure the usage error's exact text, else empty.
std::string OpenRecord(const std::string& path, CAppendFile& record);

// The whole run over several devices (--all, several --serial or --udp): returns the exit code.
int RunMany(const CommandSpec& spec, const Options& options, Reporter& reporter,
            CAppendFile* record);

} // namespace ostrel::cli
