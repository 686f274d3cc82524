/*
 * Carries out one command on several devices side by side and turns how each ended into a record
 * line, a summary and an exit code. RunMany checks the firmware, makes the targets and drives a
 * DeviceRunner: Add for each target, then Wait, then Finish. Add hands RunOneDevice followed by
 * End to m_runs; End reports the DeviceEnd and stores it in m_ends, which Finish sorts back into
 * the order of adding. m_lock guards m_ends and m_added, m_recordLock keeps record appends apart,
 * and m_outputLock is shared by the devices' Reporters.
 */
#include "cli/DeviceRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>

#include "cli/DeviceBoard.h"
#include "cli/DeviceChoice.h"
#include "cli/DeviceCommand.h"
#include "cli/FirmwareSource.h"
#include "platform/AppendFile.h"
#include "platform/Console.h"
#include "platform/HostName.h"
#include "platform/Interrupt.h"
#include "platform/SystemError.h"

namespace ostrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// "2024-05-01T12:34:56Z"
std::string UtcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    // Cutting the time down to whole days gives the date, and what is left over is the time of
    // day: 45296 seconds after midnight become 12:34:56. system_clock counts in UTC, which the Z
    // states.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Only a USB device has a serial number of its own.
std::string SerialNumberOf(const DeviceEnd& end) {
    // The object check comes first because `value` throws on JSON of another kind. A serial or UDP
    // identity is an object without the key and gives the empty default, shown as "-".
    const std::string serial =
        end.identity.is_object() ? end.identity.value("serial_number", std::string()) : "";
    return serial.empty() ? "-" : QuotedDeviceText(serial);
}

std::string SummaryTable(const std::vector<DeviceEnd>& ends, const char* done,
                         std::size_t succeeded, std::size_t failed) {
    // The starting widths are the lengths of the headings "device" and "serial number", so the
    // columns hold their headings even when each entry is shorter.
    size_t nameWidth = 6;
    size_t serialWidth = 13;
    for (const DeviceEnd& end : ends) {
        nameWidth = std::max(nameWidth, end.name.size());
        serialWidth = std::max(serialWidth, SerialNumberOf(end).size());
    }
    const auto row = [&](std::string_view device, std::string_view serial, std::string_view result,
                         std::string_view seconds) {
        char text[64];
        // The lengths are passed along because a string_view need not end in a zero byte. Outcomes
        // are padded to 20 on the right and seconds to 8 on the left: 2 + 20 + 1 + 8 is 31
        // characters for usual values.
        std::snprintf(text, sizeof text, "  %-20.*s %8.*s", static_cast<int>(result.size()),
                      result.data(), static_cast<int>(seconds.size()), seconds.data());
        std::string line(device);
        // Only ever pads: nameWidth is the longest of the heading and the names, so resize cuts
        // nothing. The same holds for the serial column.
        line.resize(nameWidth, ' ');
        std::string serialColumn(serial);
        serialColumn.resize(serialWidth, ' ');
        return line + "  " + serialColumn + text;
    };
    std::string table = row("device", "serial number", "outcome", "seconds");
    for (const DeviceEnd& end : ends) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", end.seconds);
        table += "\n" + row(end.name, SerialNumberOf(end), NameOf(end.outcome), seconds);
    }
    return table + "\n" + std::to_string(succeeded) + " " + done + ", " + std::to_string(failed) +
           " failed";
}

// The outcomes that mean no device was reached. Finish gives the exit code for no link only when
// every device ended in one of them.
bool FoundNone(Outcome outcome) {
    return outcome == Outcome::no_device || outcome == Outcome::not_accessible ||
           outcome == Outcome::no_link;
}

} // namespace

DeviceIdentity IdentityOf(const DeviceTarget& target, const HidDeviceInfo& opened) {
    const LinkTarget& link = target.link;
    switch (link.type) {
    case LINK_USB_HID: {
        // An empty path means that no USB device was opened; the identity then falls back on what
        // the target asked for, and fields the user left out are empty strings.
        const bool chosen = opened.path.empty();
        const HidDeviceChoice& choice = link.usbChoice;
        const std::string& path = chosen ? choice.path : opened.path;
        return {path,
                {{"link", "usb"},
                 {"path", path},
                 {"serial_number", chosen ? choice.serialNumber : opened.serialNumber},
                 {"location", chosen ? choice.location : opened.location}}};
    }
    case LINK_SERIAL:
        return {link.serialPath, {{"link", "serial"}, {"port", link.serialPath}}};
    case LINK_UDP:
        return {target.udpHost + ":" + std::to_string(link.udpPort),
                {{"link", "udp"}, {"host", target.udpHost}, {"port", link.udpPort}}};
    }
    // Reached only for a link type outside the three above; the empty object still lets callers
    // merge it into other JSON.
    return {"", Json::object()};
}

// With --all the USB devices are looked up now, and the result may be empty. Otherwise the serial
// ports come first and the UDP hosts after them, each in the order given, which is also the order
// of the summary.
std::vector<DeviceTarget> TargetsOf(const Options& options) {
    std::vector<DeviceTarget> targets;
    if (options.all) {
        const HidDeviceChoice choice = UsbChoiceOf(options);
        for (const HidDeviceInfo& device : FindHidDevices(HidBackendOrSystem(options.hidBackend),
                                                          options.vendorId, options.productId)) {
            // Each run opens exactly its device, found by its path.
            if (choice.Matches(device))
                targets.push_back(UsbTargetOf(options, device));
        }
        return targets;
    }
    // One rate for all the serial ports: --baud is looked up once.
    const int rate = SerialRateIndex(options.baud);
    for (const std::string& port : options.serialPaths) {
        DeviceTarget target;
        target.link = LinkTarget::SerialPath(port, rate);
        targets.push_back(std::move(target));
    }
    for (const UdpTarget& udp : options.udpTargets) {
        DeviceTarget target;
        target.link = LinkTarget::Udp(udp.address, udp.port);
        target.udpHost = udp.host;
        targets.push_back(std::move(target));
    }
    for (DeviceTarget& target : targets) {
        // The targets made above carry no name yet, so each takes its port path or "host:port"
        // from IdentityOf; a host "bench" with port 5000 becomes "bench:5000". DeviceRunner needs
        // the name at once, for the board line and the Reporter.
        if (target.name.empty())
            target.name = IdentityOf(target, {}).name;
    }
    return targets;
}

Json FirmwareRecord(const FirmwareText& firmware) {
    const FirmwareIdentity& id = firmware.identity;
    Json record = {{"source", firmware.name},
                   {"format", FirmwareFormatName(id.format)},
                   {"sha256", id.sha256},
                   {"verify_start", firmware.summary.start},
                   {"verify_length", firmware.summary.length},
                   {"crc", firmware.summary.crc}};
    // A signer only for a file whose signature was checked.
    if (!id.signedBy.empty()) {
        record["signed_by"] = id.signedBy;
        record["trusted_comment"] = id.trustedComment;
    }
    return record;
}

// Runs the command on one device in the calling thread and always returns a DeviceEnd for a
// std::exception too, so that a failure of one device does not end the others' runs.
DeviceEnd RunOneDevice(const CommandSpec& spec, const Options& options, const DeviceTarget& target,
                       Reporter& reporter) {
    DeviceEnd end;
    end.name = target.name;
    // A steady clock, so that a change of the system time during the run does not alter the
    // seconds reported.
    const Clock::time_point start = Clock::now();
    try {
        DeviceCommand session(spec, options, target, reporter);
        end.outcome = session.Run();
        end.left = session.Left();
        end.bootloaderVersion = session.BootloaderVersion();
        // Asked only after Run, as the opened device is not known before. A target that came with
        // a name keeps it; an unnamed one takes the name of the device opened.
        DeviceIdentity known = IdentityOf(target, session.OpenedUsbDevice());
        end.identity = std::move(known.identity);
        if (end.name.empty())
            end.name = std::move(known.name);
        const FirmwareText& firmware = session.Firmware();
        // A run that stopped before it had read any firmware text gets no firmware record.
        if (spec.usesFirmware && !firmware.bytes.empty())
            end.firmware = FirmwareRecord(firmware);
    } catch (const std::exception& error) {
        // Only memory exhaustion and the like get here; the device still ends with a report.
        reporter.Error(std::string("internal error: ") + error.what());
        // The session is gone by now, so the identity comes from the target alone.
        end.identity = IdentityOf(target, {}).identity;
    }
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return end;
}

// The fields that Finish adds to a device's JSON. The device's state is told only when the run did
// not succeed, and the record counts only when it stopped while programming, where they show how
// far it came.
Json EndFields(const DeviceEnd& end) {
    Json fields = Json::object();
    if (!end.bootloaderVersion.empty())
        fields["bootloader_version"] = end.bootloaderVersion;
    if (end.outcome != Outcome::success) {
        fields["device_state"] = DescribeDeviceState(end.left.state).name;
        if (end.left.state == DeviceState::programming) {
            fields["records_sent"] = end.left.recordsSent;
            fields["records"] = end.left.records;
        }
    }
    return fields;
}

std::string RecordLine(std::string_view command, const DeviceEnd& end) {
    Json line = {{"time", UtcNow()}, {"device", end.name}};
    // Merges the identity's keys, such as "link" and "port", into the same object instead of
    // nesting them.
    line.update(end.identity);
    line["command"] = command;
    line["firmware"] = end.firmware;
    // An unknown version is written as null, so the key is present in every line.
    line["bootloader_version"] =
        end.bootloaderVersion.empty() ? Json() : Json(end.bootloaderVersion);
    line["tool_version"] = OSTREL_VERSION;
    line["station"] = HostName();
    line["outcome"] = NameOf(end.outcome);
    line["exit_code"] = ExitCodeOf(end.outcome);
    line["seconds"] = end.seconds;
    // An indent of -1 keeps the JSON on one line, and line feeds inside strings are escaped, so
    // one device is exactly one line of the file. Bytes that are not valid UTF-8, which a device's
    // serial number may hold, are replaced; the default handling would throw.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A failed append is only a warning: the device's outcome and exit code stay as the run left them.
void AppendRecord(CAppendFile& record, std::string_view command, const DeviceEnd& end,
                  Reporter& reporter) {
    if (!record.Append(RecordLine(command, end)))
        reporter.Warning("the record line of this device could not be written");
}

// Returns an empty string once the file is open, otherwise the whole error text for the user.
std::string OpenRecord(const std::string& path, CAppendFile& record) {
    if (const int error = record.Open(path); error != 0)
        return "--record: cannot open \"" + path + "\" to append to: " + SystemErrorText(error) +
               "; give a file in a directory you may write to";
    return "";
}

// ---- the runner ------------------------------------------------------------------------------

struct DeviceRunner::Job {
    DeviceTarget target;
    std::unique_ptr<Reporter> reporter;
    // Stays -1 when there is no board; Show and Retire ignore a negative line.
    int boardLine = -1;
    // The device's place in the order of adding, by which Finish sorts.
    std::size_t order = 0;
};

DeviceRunner::DeviceRunner(const CommandSpec& spec, const Options& options,
                           const Reporter::Settings& output, CAppendFile* record, EndCallback onEnd)
    : m_spec(spec), m_options(options), m_output(output), m_record(record),
      m_onEnd(std::move(onEnd)) {
    // The board takes the place of the single run's bar, under the same conditions.
    const bool traceOnTerminal = output.trace && IsTerminal(output.errFd);
    // The board moves the cursor and clears rows, so it needs a terminal, and nothing else may
    // write there freely: JSON and a trace shown on the terminal rule it out, while a trace sent
    // elsewhere does not.
    if (IsTerminal(output.outFd) && !output.json && !output.quiet && !traceOnTerminal)
        m_board = std::make_unique<DeviceBoard>(output.outFd);
}

DeviceRunner::~DeviceRunner() {
    // The work uses this object's board, locks and m_ends through `this`, so it must have ended
    // before any member is destroyed.
    Wait();
}

void DeviceRunner::Add(DeviceTarget target) {
    // Owned by the device's work, which goes once the work has returned.
    auto job = std::make_shared<Job>();
    job->target = std::move(target);
    Reporter::Settings settings = m_output;
    settings.device = job->target.name;
    // The Reporters of all devices get the same lock and the same trace start, as they write to
    // the same outputs and their traces are timed from one moment.
    settings.sharedLock = &m_outputLock;
    settings.traceStart = m_traceStart;
    if (m_board) {
        settings.board = m_board.get();
        // The line is added before the Reporter is made, because the Reporter takes its number
        // from the settings.
        settings.boardLine = m_board->AddLine("[" + job->target.name + "] starting");
        job->boardLine = settings.boardLine;
    }
    job->reporter = std::make_unique<Reporter>(settings);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Numbered before the work starts: a short run could reach End, which reads the order,
        // before m_runs.Add returns.
        job->order = m_added++;
    }
    const bool started = m_runs.Add(
        [this, job] { End(*job, RunOneDevice(m_spec, m_options, job->target, *job->reporter)); });
    if (!started) {
        // No work will call End for this job, so it is ended here in the caller's thread; the
        // device still gets its record line and counts in Finish.
        job->reporter->Error("cannot start a thread for this device (out of resources?)");
        DeviceEnd end;
        end.name = job->target.name;
        end.identity = IdentityOf(job->target, {}).identity;
        End(*job, std::move(end));
    }
}

// The last step of a device's work, run in that device's thread, so several may be in here at
// once. Only the append and the storing are under this class's own locks; the callback may be
// called by two threads at the same time and must allow for it.
void DeviceRunner::End(Job& job, DeviceEnd end) {
    end.order = job.order;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", end.seconds);
    job.reporter->Line("end", std::string(NameOf(end.outcome)) + " after " + seconds + " s",
                       {{"outcome", NameOf(end.outcome)},
                        {"exit_code", ExitCodeOf(end.outcome)},
                        {"seconds", end.seconds}});
    if (m_record != nullptr) {
        // One device's line at a time: not every system keeps two appends to one file apart
        // (under Wine, one of two lines appended at once was lost).
        std::lock_guard<std::mutex> hold(m_recordLock);
        AppendRecord(*m_record, m_spec.name, end, *job.reporter);
    }
    if (end.outcome == Outcome::success && m_spec.name == "version")
        job.reporter->Answer(end.bootloaderVersion);
    // After the end line and the answer, so that the device's reports are done when its row leaves
    // the board.
    if (m_board)
        m_board->Retire(job.boardLine);
    // Called without m_lock, so the callback may call Ends without a deadlock; this device is not
    // in that list yet, as it is stored below.
    if (m_onEnd)
        m_onEnd(end);
    std::lock_guard<std::mutex> hold(m_lock);
    m_ends.push_back(std::move(end));
}

void DeviceRunner::Wait() {
    m_runs.Wait();
}

std::vector<DeviceEnd> DeviceRunner::Ends() const {
    // Returns a copy made under the lock, so callers can read it while other devices are still
    // ending.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ends;
}

int DeviceRunner::Finish(std::string_view command, Reporter& reporter, bool station) const {
    std::vector<DeviceEnd> ends = Ends();
    // m_ends is in the order the devices finished, which changes from run to run; sorting makes
    // the output follow the order of adding.
    std::sort(ends.begin(), ends.end(),
              [](const DeviceEnd& a, const DeviceEnd& b) { return a.order < b.order; });
    std::size_t succeeded = 0;
    // Starts true and stays so for an empty list, which therefore counts as no device found unless
    // this is a station.
    bool noneFound = true;
    bool interrupted = false;
    for (const DeviceEnd& end : ends) {
        succeeded += end.outcome == Outcome::success ? 1 : 0;
        noneFound = noneFound && FoundNone(end.outcome);
        interrupted = interrupted || end.outcome == Outcome::interrupted;
    }
    const std::size_t failed = ends.size() - succeeded;
    // What remains when no case below applies: of three devices, two that succeed and one not
    // found make noneFound false and failed 1, so the run has failed.
    int code = EXIT_FAILED;
    std::string outcome = "failed";
    if (station) {
        // A station that wrote nothing has no failures either and ends in success, unlike a run
        // over given devices.
        code = failed == 0 ? EXIT_SUCCESS_CODE : EXIT_FAILED;
        outcome = failed == 0 ? NameOf(Outcome::success) : "failed";
    } else if (interrupted) {
        // One interrupted device decides the result, even if others succeeded or failed. The
        // status kept for the interrupt is used when there is one, and EXIT_INTERRUPTED otherwise.
        code = InterruptExitStatus() != 0 ? InterruptExitStatus() : EXIT_INTERRUPTED;
        outcome = NameOf(Outcome::interrupted);
    } else if (!ends.empty() && failed == 0) {
        code = EXIT_SUCCESS_CODE;
        outcome = NameOf(Outcome::success);
    } else if (noneFound) {
        code = EXIT_NO_LINK;
        // Devices may differ in why they were not reached; the first one added gives the word,
        // while the code is the same for all.
        outcome = ends.empty() ? NameOf(Outcome::no_device) : NameOf(ends.front().outcome);
    }
    // A station writes; a run over given devices does whatever its command does.
    const char* done = station ? "written" : "succeeded";

    if (reporter.Output().json) {
        Json devices = Json::array();
        for (const DeviceEnd& end : ends) {
            Json device = {{"device", end.name}};
            device.update(end.identity);
            device["outcome"] = NameOf(end.outcome);
            device["exit_code"] = ExitCodeOf(end.outcome);
            device["seconds"] = end.seconds;
            // Adds the version and, for a device that did not succeed, the state it was left in.
            device.update(EndFields(end));
            devices.push_back(std::move(device));
        }
        // The result's own outcome and exit code are the run's, over every device.
        reporter.Result(command, Outcome::success,
                        {{"outcome", outcome},
                         {"exit_code", code},
                         {done, succeeded},
                         {"failed", failed},
                         {"devices", devices}});
        return code;
    }
    reporter.Line("summary", SummaryTable(ends, done, succeeded, failed));
    return code;
}

int RunMany(const CommandSpec& spec, const Options& options, Reporter& reporter,
            CAppendFile* record) {
    // A firmware file is checked once, before any device is touched, and its problems told
    // once; each run then reads the same text again for its own engine.
    if (spec.usesFirmware) {
        // Serves the check alone and is dropped at the end of this block.
        FirmwareText firmware;
        if (const Outcome outcome = PrepareFirmware(options, reporter, firmware);
            outcome != Outcome::success) {
            reporter.Result(spec.name, outcome);
            return ExitCodeOf(outcome);
        }
    }
    std::vector<DeviceTarget> targets = TargetsOf(options);
    if (targets.empty()) {
        // Only --all can find none: the targets of --serial and --udp are given.
        const HidDeviceChoice choice = UsbChoiceOf(options);
        reporter.Error(HidNotFoundText(options.vendorId, options.productId, choice));
        // With no choice in the options, what is present with these IDs has just been found to be
        // nothing, so general advice follows; with a choice, the devices that did not match it are
        // listed.
        if (choice.Any())
            reporter.Error(NoDeviceAdvice(false));
        else
            reporter.Error(
                PresentUsbDevicesText(FindHidDevices(HidBackendOrSystem(options.hidBackend),
                                                     options.vendorId, options.productId),
                                      options));
        reporter.Result(spec.name, Outcome::no_device);
        return ExitCodeOf(Outcome::no_device);
    }
    DeviceRunner runner(spec, options, reporter.Output(), record);
    for (DeviceTarget& target : targets)
        runner.Add(std::move(target));
    // Finish counts only the ends stored so far, so each device's work must be over first.
    runner.Wait();
    return runner.Finish(spec.name, reporter);
}

} // namespace ostrel::cli
