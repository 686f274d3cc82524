#include "cli/WatchCommand.h"

#include "cli/DeviceChoice.h"
#include "cli/DeviceRunner.h"
#include "cli/FirmwareSource.h"
#include "cli/PlugWatch.h"
#include "cli/Reporter.h"
#include "links/DeviceMonitor.h"
#include "platform/Interrupt.h"
#include "platform/MessageQueue.h"
#include "platform/SystemNames.h"

namespace ostrel::cli {

namespace {

using namespace std::chrono_literals;
using Clock = PlugWatch::Clock;

// The loop looks at the interrupt count at least this often, as a device's run does.
constexpr auto INTERRUPT_POLL = 100ms;
// The devices present are looked at again after every device notice and, as a safety net,
// this often: where no device monitor runs (a container without udev) or notices were lost
// to a full queue, plug-ins are still seen, a little late. Slow on purpose: an idle watch
// enumerates the HID devices every few seconds and otherwise sleeps.
constexpr auto RESCAN_INTERVAL = 3s;

// A device's run is named by its path (DeviceTarget), which is how its end finds it again.
PostedMessage EndMessage(const DeviceEnd& end) {
    PostedMessage message;
    message.message = WM_PLUG_WRITE_ENDED;
    message.wParam = static_cast<uintptr_t>(end.outcome);
    message.SetData(reinterpret_cast<const uint8_t*>(end.name.data()), end.name.size());
    return message;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One watch: its devices and their writes.
class Watch {
public:
    // Each device's run is the write (with --run when given), several at once through the
    // runner, each end posted back to the watch's own queue.
    Watch(const Options& options, Reporter& reporter, CAppendFile* record)
        : m_options(options), m_reporter(reporter), m_plugs(UsbChoiceOf(options)),
          m_runner(*FindCommand("write"), reporter.Output(), record,
                   [this](const DeviceEnd& end) { m_queue.Post(EndMessage(end)); }) {}

    // Until --count devices were written or Ctrl-C: then, once the runs have ended, the
    // runner's summary; returns the exit code.
    int Run(std::string_view command);

private:
    void Scan();
    void Start(const HidDeviceInfo& device);
    void OnEnded(const PostedMessage& message);
    bool CountReached() const {
        return m_options.watchCount > 0 && m_written >= m_options.watchCount;
    }

    const Options& m_options;
    Reporter& m_reporter;
    PlugWatch m_plugs;
    MessageQueue m_queue;
    std::vector<HidDeviceInfo> m_running;
    int m_written = 0;
    bool m_stopping = false;
    // Last: its destructor waits for the runs, whose ends post to the queue above.
    DeviceRunner m_runner;
};

int Watch::Run(std::string_view command) {
    // Notices of devices that come while the present ones are first looked at are not lost:
    // they wait in the queue.
    const std::unique_ptr<DeviceChangeRegistration> notices =
        HidBackendOrSystem(m_options.hidBackend).WatchDevices(&m_queue);
    if (!notices)
        m_reporter.Warning("the system's device notices are not available; new devices are "
                           "seen within " +
                           std::to_string(RESCAN_INTERVAL.count()) + " s");
    m_reporter.Line("waiting", WaitingText(m_options));
    auto nextScan = Clock::now();
    int interrupts = 0;
    for (;;) {
        if (const int now = InterruptCount(); now != interrupts) {
            interrupts = now;
            if (interrupts == 1 && !m_running.empty())
                m_reporter.Error("interrupted: letting the " +
                                 Plural(m_running.size(), "device", "devices") +
                                 " being written finish; press Ctrl-C again to stop " +
                                 (m_running.size() == 1 ? "it" : "them"));
            m_stopping = true;
        }
        if ((m_stopping || CountReached()) && m_running.empty())
            break;
        if (!m_stopping && !CountReached() && Clock::now() >= nextScan) {
            Scan();
            nextScan = Clock::now() + RESCAN_INTERVAL;
        }
        PostedMessage message;
        if (!m_queue.Wait(message, INTERRUPT_POLL))
            continue;
        if (message.message == WM_PLUG_WRITE_ENDED) {
            OnEnded(message);
        } else if (message.message == WM_DEVICECHANGE) {
            if (message.wParam == DBT_DEVICEREMOVECOMPLETE)
                m_plugs.Removed(
                    std::string(reinterpret_cast<const char*>(message.data), message.dataLength));
            nextScan = Clock::now();
        }
    }
    m_runner.Wait();
    if (m_runner.Ends().empty()) {
        // No device came: the watch itself ended, by Ctrl-C.
        m_reporter.Line("summary", "No device was plugged in; nothing was written");
        const int status = InterruptExitStatus() != 0 ? InterruptExitStatus() : EXIT_INTERRUPTED;
        m_reporter.Result(command, Outcome::interrupted, {{"exit_code", status}});
        return status;
    }
    return m_runner.Finish(command, m_reporter);
}

void Watch::Scan() {
    const std::vector<HidDeviceInfo> present = FindHidDevices(
        HidBackendOrSystem(m_options.hidBackend), m_options.vendorId, m_options.productId);
    for (const HidDeviceInfo& device : m_plugs.Present(present, Clock::now()))
        Start(device);
}

void Watch::Start(const HidDeviceInfo& device) {
    m_reporter.Line("plugged_in", "Writing " + UsbDeviceText(device),
                    {{"device", device.path},
                     {"serial_number", device.serialNumber},
                     {"location", device.location}});
    Options deviceOptions = m_options;
    deviceOptions.devicePath = device.path;
    deviceOptions.interruptsToStop = 2;
    m_running.push_back(device);
    m_runner.Add(DeviceTarget{std::move(deviceOptions), device.path});
}

void Watch::OnEnded(const PostedMessage& message) {
    const std::string path(reinterpret_cast<const char*>(message.data), message.dataLength);
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->path != path)
            continue;
        m_plugs.Finished(*it, Clock::now());
        if (static_cast<Outcome>(message.wParam) == Outcome::success)
            ++m_written;
        m_running.erase(it);
        return;
    }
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
