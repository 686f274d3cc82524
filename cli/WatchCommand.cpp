#include "cli/WatchCommand.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cli/DeviceChoice.h"
#include "cli/FirmwareSource.h"
#include "cli/FlashSession.h"
#include "cli/PlugWatch.h"
#include "cli/Reporter.h"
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

PostedMessage EndMessage(const HidDeviceInfo& device, Outcome outcome) {
    PostedMessage message;
    message.message = WM_PLUG_WRITE_ENDED;
    message.wParam = static_cast<uintptr_t>(outcome);
    message.SetData(reinterpret_cast<const uint8_t*>(device.path.data()), device.path.size());
    return message;
}

// Writes the devices handed to it one after another, on a thread of its own, so that the
// watch goes on hearing of plug-ins and interrupts meanwhile. A device still waiting for its
// turn after the first interrupt is not started: it ends as interrupted.
class OneAtATimeFlasher final : public PlugFlasher {
public:
    OneAtATimeFlasher(const CommandSpec& spec, Reporter& reporter)
        : m_spec(spec), m_reporter(reporter), m_thread([this] { Work(); }) {}
    ~OneAtATimeFlasher() override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    OneAtATimeFlasher(const OneAtATimeFlasher&) = delete;
    OneAtATimeFlasher& operator=(const OneAtATimeFlasher&) = delete;

    void Start(const HidDeviceInfo& device, const Options& deviceOptions,
               MessageTarget& ends) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_waiting.push_back(Job{device, deviceOptions, &ends});
        }
        m_wake.notify_all();
    }

private:
    struct Job {
        HidDeviceInfo device;
        Options options;
        MessageTarget* ends;
    };

    void Work() {
        for (;;) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_done || !m_waiting.empty(); });
            if (m_waiting.empty())
                return;
            Job job = std::move(m_waiting.front());
            m_waiting.pop_front();
            hold.unlock();
            Outcome outcome = Outcome::interrupted;
            if (InterruptCount() == 0) {
                FlashSession session(m_spec, job.options, m_reporter);
                outcome = session.Run();
            }
            job.ends->Post(EndMessage(job.device, outcome));
        }
    }

    const CommandSpec& m_spec;
    Reporter& m_reporter;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_waiting;
    bool m_done = false;
    std::thread m_thread; // last: started once the rest is set up
};

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One watch: its devices, their writes and the counts for the summary.
class Watch {
public:
    Watch(const CommandSpec& spec, const Options& options, Reporter& reporter, PlugFlasher& flasher)
        : m_spec(spec), m_options(options), m_reporter(reporter), m_flasher(flasher),
          m_plugs(UsbChoiceOf(options)) {}

    Outcome Run();

private:
    void Scan();
    void Start(const HidDeviceInfo& device);
    void OnEnded(const PostedMessage& message);
    bool CountReached() const {
        return m_options.watchCount > 0 && m_written >= m_options.watchCount;
    }
    void Summary();

    const CommandSpec& m_spec;
    const Options& m_options;
    Reporter& m_reporter;
    PlugFlasher& m_flasher;
    PlugWatch m_plugs;
    MessageQueue m_queue;
    std::vector<HidDeviceInfo> m_running;
    int m_written = 0;
    int m_failed = 0;
    bool m_stopping = false;
};

Outcome Watch::Run() {
    // Notices of devices that come while the present ones are first looked at are not lost:
    // they wait in the queue.
    const std::unique_ptr<DeviceChangeRegistration> notices =
        WatchUsbDevices(m_options.hidBackend, &m_queue);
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
    Summary();
    // A watch ends by an interrupt or after its count; the devices that failed on the way
    // have had their own lines.
    return m_stopping ? Outcome::interrupted : Outcome::success;
}

void Watch::Scan() {
    const std::vector<HidDeviceInfo> present =
        FindUsbDevices(m_options.hidBackend, m_options.vendorId, m_options.productId);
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
    m_flasher.Start(device, deviceOptions, m_queue);
}

void Watch::OnEnded(const PostedMessage& message) {
    const std::string path(reinterpret_cast<const char*>(message.data), message.dataLength);
    const auto outcome = static_cast<Outcome>(message.wParam);
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->path != path)
            continue;
        m_plugs.Finished(*it, Clock::now());
        const bool ok = outcome == Outcome::success;
        (ok ? m_written : m_failed) += 1;
        const std::string text =
            (ok ? "Written: " : "Not written (" + std::string(NameOf(outcome)) + "): ") +
            UsbDeviceText(*it);
        const Json fields = {{"device", path}, {"outcome", NameOf(outcome)}};
        if (ok)
            m_reporter.Line("device_end", text, fields);
        else
            m_reporter.Error(text, fields);
        m_running.erase(it);
        return;
    }
}

void Watch::Summary() {
    m_reporter.Line("summary",
                    "Watch ended: " + Plural(m_written, "device", "devices") + " written, " +
                        std::to_string(m_failed) + " failed",
                    {{"written", m_written}, {"failed", m_failed}});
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

Outcome RunWatch(const CommandSpec& spec, const Options& options, Reporter& reporter) {
    // A firmware file with problems is reported now, not at the first device.
    FirmwareText firmware;
    if (const Outcome outcome = PrepareFirmware(options, reporter, firmware);
        outcome != Outcome::success)
        return outcome;
    OneAtATimeFlasher flasher(*FindCommand("write"), reporter);
    Watch watch(spec, options, reporter, flasher);
    return watch.Run();
}

} // namespace ostrel::cli
