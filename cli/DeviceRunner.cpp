#include "cli/DeviceRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iterator>

#include "cli/DeviceBoard.h"
#include "cli/DeviceChoice.h"
#include "cli/FirmwareSource.h"
#include "cli/FlashSession.h"
#include "platform/AppendFile.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "platform/SystemError.h"
#include "platform/WorkerThread.h"

namespace ostrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

Json IdentityOf(const Options& options, const HidDeviceInfo& opened) {
    switch (options.link) {
    case LinkKind::usb:
        // A device that never opened is known by what chose it.
        if (opened.path.empty())
            return {{"link", "usb"},
                    {"path", options.devicePath},
                    {"serial_number", options.serialNumber},
                    {"location", options.location}};
        return {{"link", "usb"},
                {"path", opened.path},
                {"serial_number", opened.serialNumber},
                {"location", opened.location}};
    case LinkKind::serial:
        return {{"link", "serial"}, {"port", options.serialPath}};
    case LinkKind::udp:
        return {{"link", "udp"}, {"host", options.udpHost}, {"port", options.udpPort}};
    }
    return Json::object();
}

std::string UdpName(const std::string& host, uint16_t port) {
    return host + ":" + std::to_string(port);
}

// "2024-05-01T12:34:56Z"
std::string UtcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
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

bool FoundNone(Outcome outcome) {
    return outcome == Outcome::no_device || outcome == Outcome::not_accessible ||
           outcome == Outcome::no_link;
}

} // namespace

std::vector<DeviceTarget> TargetsOf(const Options& options) {
    std::vector<DeviceTarget> targets;
    if (options.all) {
        const HidDeviceChoice choice = UsbChoiceOf(options);
        for (const HidDeviceInfo& device : FindHidDevices(HidBackendOrSystem(options.hidBackend),
                                                          options.vendorId, options.productId)) {
            if (!choice.Matches(device))
                continue;
            DeviceTarget target{options, device.path};
            // Each run opens exactly its device, found by its path.
            target.options.devicePath = device.path;
            targets.push_back(std::move(target));
        }
        return targets;
    }
    for (const std::string& port : options.serialPaths) {
        DeviceTarget target{options, port};
        target.options.link = LinkKind::serial;
        target.options.serialPath = port;
        targets.push_back(std::move(target));
    }
    for (const UdpTarget& udp : options.udpTargets) {
        DeviceTarget target{options, UdpName(udp.host, udp.port)};
        target.options.link = LinkKind::udp;
        target.options.udpHost = udp.host;
        target.options.udpAddress = udp.address;
        target.options.udpPort = udp.port;
        targets.push_back(std::move(target));
    }
    return targets;
}

DeviceEnd RunOneDevice(const CommandSpec& spec, const Options& options, Reporter& reporter,
                       std::string name) {
    DeviceEnd end;
    end.name = std::move(name);
    const Clock::time_point start = Clock::now();
    try {
        FlashSession session(spec, options, reporter);
        end.outcome = session.Run();
        end.identity = IdentityOf(options, session.OpenedUsbDevice());
        if (end.name.empty())
            end.name = options.link == LinkKind::usb ? end.identity["path"].get<std::string>()
                       : options.link == LinkKind::serial
                           ? options.serialPath
                           : UdpName(options.udpHost, options.udpPort);
        const FirmwareText& firmware = session.Firmware();
        if (spec.usesFirmware && !firmware.bytes.empty())
            end.firmware = {{"source", firmware.name},
                            {"verify_start", firmware.summary.start},
                            {"verify_length", firmware.summary.length},
                            {"crc", firmware.summary.crc}};
    } catch (const std::exception& error) {
        // Only memory exhaustion and the like get here; the device still ends with a report.
        reporter.Error(std::string("internal error: ") + error.what());
        end.identity = IdentityOf(options, {});
    }
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return end;
}

std::string RecordLine(std::string_view command, const DeviceEnd& end) {
    Json line = {{"time", UtcNow()}, {"device", end.name}};
    line.update(end.identity);
    line["command"] = command;
    line["firmware"] = end.firmware;
    line["outcome"] = NameOf(end.outcome);
    line["exit_code"] = ExitCodeOf(end.outcome);
    line["seconds"] = end.seconds;
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void AppendRecord(CAppendFile& record, std::string_view command, const DeviceEnd& end,
                  Reporter& reporter) {
    if (!record.Append(RecordLine(command, end)))
        reporter.Warning("the record line of this device could not be written");
}

std::string OpenRecord(const std::string& path, CAppendFile& record) {
    if (const int error = record.Open(path); error != 0)
        return "--record: cannot open \"" + path + "\" to append to: " + SystemErrorText(error) +
               "; give a file in a directory you may write to";
    return "";
}

// ---- the runner ------------------------------------------------------------------------------

struct DeviceRunner::Job {
    DeviceRunner* runner = nullptr;
    DeviceTarget target;
    std::unique_ptr<Reporter> reporter;
    std::unique_ptr<CWorkerThread> thread;
    // Both under the runner's lock: the device's run has ended, and Add is done with the job.
    bool ended = false;
    bool added = false;
    int boardLine = -1;
};

DeviceRunner::DeviceRunner(const CommandSpec& spec, const Reporter::Settings& output,
                           CAppendFile* record, EndCallback onEnd)
    : m_spec(spec), m_output(output), m_record(record), m_onEnd(std::move(onEnd)) {
    // The board takes the place of the single run's bar, under the same conditions.
    const bool traceOnTerminal = output.trace && IsTerminal(output.errFd);
    if (IsTerminal(output.outFd) && !output.json && !output.quiet && !traceOnTerminal)
        m_board = std::make_unique<DeviceBoard>(output.outFd);
}

DeviceRunner::~DeviceRunner() {
    Wait();
}

void DeviceRunner::Add(DeviceTarget target) {
    auto job = std::make_unique<Job>();
    job->runner = this;
    job->target = std::move(target);
    Reporter::Settings settings = m_output;
    settings.device = job->target.name;
    settings.sharedLock = &m_outputLock;
    if (m_board) {
        settings.board = m_board.get();
        settings.boardLine = m_board->AddLine("[" + job->target.name + "] starting");
        job->boardLine = settings.boardLine;
    }
    job->reporter = std::make_unique<Reporter>(settings);
    Job& added = *job;
    // A station adds devices for as long as it runs: the jobs of the devices that have ended
    // go, their threads joined, so that threads and reporters do not pile up.
    std::vector<std::unique_ptr<Job>> finished;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto done = std::stable_partition(
            m_jobs.begin(), m_jobs.end(),
            [](const std::unique_ptr<Job>& kept) { return !(kept->ended && kept->added); });
        std::move(done, m_jobs.end(), std::back_inserter(finished));
        m_jobs.erase(done, m_jobs.end());
        m_jobs.push_back(std::move(job));
        ++m_running;
    }
    for (const std::unique_ptr<Job>& old : finished)
        if (old->thread)
            old->thread->Join();
    finished.clear();
    std::unique_ptr<CWorkerThread> thread = CWorkerThread::Start(&DeviceRunner::RunJob, &added);
    const bool started = thread != nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        added.thread = std::move(thread);
        added.added = true;
    }
    if (!started) {
        added.reporter->Error("cannot start a thread for this device (out of resources?)");
        DeviceEnd end;
        end.name = added.target.name;
        end.identity = IdentityOf(added.target.options, {});
        End(added, std::move(end));
    }
}

unsigned DeviceRunner::RunJob(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    DeviceRunner& runner = *job.runner;
    runner.End(job,
               RunOneDevice(runner.m_spec, job.target.options, *job.reporter, job.target.name));
    return 0;
}

void DeviceRunner::End(Job& job, DeviceEnd end) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", end.seconds);
    job.reporter->Line("end", std::string(NameOf(end.outcome)) + " after " + seconds + " s",
                       {{"outcome", NameOf(end.outcome)},
                        {"exit_code", ExitCodeOf(end.outcome)},
                        {"seconds", end.seconds}});
    if (m_record != nullptr)
        AppendRecord(*m_record, m_spec.name, end, *job.reporter);
    if (m_board)
        m_board->Retire(job.boardLine);
    if (m_onEnd)
        m_onEnd(end);
    std::lock_guard<std::mutex> hold(m_lock);
    m_ends.push_back(std::move(end));
    job.ended = true;
    --m_running;
    m_ended.notify_all();
}

void DeviceRunner::Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_ended.wait(hold, [this] { return m_running == 0; });
    // Every device has ended: what is left of each thread is its last instructions.
    for (const std::unique_ptr<Job>& job : m_jobs)
        if (job->thread)
            job->thread->Join();
}

std::vector<DeviceEnd> DeviceRunner::Ends() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ends;
}

int DeviceRunner::Finish(std::string_view command, Reporter& reporter) const {
    const std::vector<DeviceEnd> ends = Ends();
    bool allSucceeded = !ends.empty();
    bool noneFound = true;
    bool interrupted = false;
    for (const DeviceEnd& end : ends) {
        allSucceeded = allSucceeded && end.outcome == Outcome::success;
        noneFound = noneFound && FoundNone(end.outcome);
        interrupted = interrupted || end.outcome == Outcome::interrupted;
    }
    int code = EXIT_FAILED;
    std::string outcome = "failed";
    if (interrupted) {
        code = InterruptExitStatus() != 0 ? InterruptExitStatus() : EXIT_INTERRUPTED;
        outcome = NameOf(Outcome::interrupted);
    } else if (allSucceeded) {
        code = EXIT_SUCCESS_CODE;
        outcome = NameOf(Outcome::success);
    } else if (noneFound) {
        code = EXIT_NO_LINK;
        outcome = ends.empty() ? NameOf(Outcome::no_device) : NameOf(ends.front().outcome);
    }

    size_t width = 6;
    for (const DeviceEnd& end : ends)
        width = std::max(width, end.name.size());
    const auto row = [width](std::string_view device, std::string_view result,
                             std::string_view seconds) {
        char text[64];
        std::snprintf(text, sizeof text, "  %-20.*s %8.*s", static_cast<int>(result.size()),
                      result.data(), static_cast<int>(seconds.size()), seconds.data());
        std::string line(device);
        line.resize(width, ' ');
        return line + text;
    };
    std::string table = row("device", "outcome", "seconds");
    Json devices = Json::array();
    for (const DeviceEnd& end : ends) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", end.seconds);
        table += "\n" + row(end.name, NameOf(end.outcome), seconds);
        Json device = {{"device", end.name}};
        device.update(end.identity);
        device["outcome"] = NameOf(end.outcome);
        device["exit_code"] = ExitCodeOf(end.outcome);
        device["seconds"] = end.seconds;
        devices.push_back(std::move(device));
    }
    if (!reporter.Output().json) {
        reporter.Line("summary", table);
        return code;
    }
    // The result's own outcome and exit code are the run's, over every device.
    reporter.Result(command, Outcome::success,
                    {{"outcome", outcome}, {"exit_code", code}, {"devices", devices}});
    return code;
}

int RunMany(const CommandSpec& spec, const Options& options, Reporter& reporter,
            CAppendFile* record) {
    // A firmware file is checked once, before any device is touched, and its problems told
    // once; each run then reads the same text again for its own engine.
    if (spec.usesFirmware) {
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
    DeviceRunner runner(spec, reporter.Output(), record);
    for (DeviceTarget& target : targets)
        runner.Add(std::move(target));
    runner.Wait();
    return runner.Finish(spec.name, reporter);
}

} // namespace ostrel::cli
