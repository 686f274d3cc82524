#include "cli/WatchCommand.h"

#include "cli/DeviceChoice.h"
#include "cli/DeviceRunner.h"
#include "cli/FirmwareSource.h"
#include "cli/Reporter.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "runner/StationLoop.h"

namespace ostrel::cli {

namespace {

using runner::StationLoop;

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

runner::StationSetup StationSetupOf(const Options& options) {
    return {options.hidBackend, options.vendorId, options.productId, UsbChoiceOf(options),
            options.watchCount};
}

// One watch: the station's loop, and each device's write through the runner, several at once,
// each end told back to the loop. A device's run is named by its path (UsbTargetOf), which is
// how its end finds it again.
class Watch final : private runner::StationObserver {
public:
    Watch(const Options& options, Reporter& reporter, CAppendFile* record)
        : m_options(options), m_reporter(reporter), m_loop(StationSetupOf(options), *this),
          m_runner(*FindCommand("write"), options, reporter.Output(), record,
                   [this](const DeviceEnd& end) { m_loop.Ended(end.name, end.outcome); }) {}

    // Until --count devices were written or Ctrl-C: then, once the runs have ended, the
    // runner's summary; returns the exit code.
    int Run(std::string_view command);

private:
    void OnNoNotices(std::chrono::seconds rescan) override {
        m_reporter.Warning("the system's device notices are not available; new devices are "
                           "seen within " +
                           std::to_string(rescan.count()) + " s");
    }
    void OnWaiting() override { m_reporter.Line("waiting", WaitingText(m_options)); }
    void OnLetFinish(std::size_t writing) override {
        m_reporter.Error("interrupted: letting the " + Plural(writing, "device", "devices") +
                         " being written finish; press Ctrl-C again to stop " +
                         (writing == 1 ? "it" : "them"));
    }
    void OnPluggedIn(const HidDeviceInfo& device) override;

    const Options& m_options;
    Reporter& m_reporter;
    StationLoop m_loop;
    // Last: its destructor waits for the runs, whose ends post to the loop's queue.
    DeviceRunner m_runner;
};

int Watch::Run(std::string_view command) {
    m_loop.Run();
    m_runner.Wait();
    const Reporter::Settings& output = m_reporter.Output();
    // The terminal echoed the Ctrl-C where the cursor was, at the start of a line: the summary
    // starts on the next one rather than after the "^C".
    if (InterruptCount() > 0 && !output.json && !output.quiet && IsTerminal(output.outFd))
        WriteAll(output.outFd, "\n");
    if (m_runner.Ends().empty() && !output.json) {
        m_reporter.Line("summary", "No device was plugged in; nothing was written");
        return EXIT_SUCCESS_CODE;
    }
    return m_runner.Finish(command, m_reporter, true);
}

void Watch::OnPluggedIn(const HidDeviceInfo& device) {
    m_reporter.Line("plugged_in", "Writing " + UsbDeviceText(device),
                    {{"device", device.path},
                     {"serial_number", device.serialNumber},
                     {"location", device.location}});
    DeviceTarget target = UsbTargetOf(m_options, device);
    target.interruptsToStop = 2;
    m_runner.Add(std::move(target));
}

} // namespace

std::string WaitingText(const Options& options) {
    std::string text =
        "Waiting for USB devices with " + UsbIdsText(options.vendorId, options.productId);
    if (!options.devicePath.empty())
        text += " at " + options.devicePath;
    if (!options.serialNumber.empty())
        text += " with serial number \"" + options.serialNumber + "\"";
    if (!options.location.empty())
        text += " at USB location " + options.location;
    text += "; each is written once per plug-in";
    if (options.watchCount > 0)
        text += ", until " +
                Plural(static_cast<std::size_t>(options.watchCount), "device is", "devices are") +
                " written";
    return text + ". Ctrl-C to stop";
}

int RunWatch(const CommandSpec& spec, const Options& options, Reporter& reporter,
             CAppendFile* record) {
    // A firmware file with problems is reported now, not at the first device.
    FirmwareText firmware;
    if (const Outcome outcome = PrepareFirmware(options, reporter, firmware);
        outcome != Outcome::success) {
        reporter.Result(spec.name, outcome);
        return ExitCodeOf(outcome);
    }
    Watch watch(options, reporter, record);
    return watch.Run(spec.name);
}

} // namespace ostrel::cli
