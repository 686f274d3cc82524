#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/MessageQueue.h"
#include "protocol/DeviceState.h"
#include "protocol/LinkTarget.h"
#include "protocol/LoaderEngine.h"
#include "protocol/UpdateSession.h"
#include "runner/Outcome.h"

class HidBackend;

namespace ostrel::runner {

// What one device's run needs: the link, the requests, the firmware text, and how it stops.
struct DeviceSetup {
    LinkTarget target;
    // The requests that follow the version answer, in order; none: the version alone.
    std::span<const LoaderRequest> plan;
    // Loaded after the version answer, as the window's Load Hex File is, when `usesFirmware`;
    // the text was read and checked before, and must outlive the run. `firmwareName` names it
    // in errors, `firmwareDataBytes` is the data its records hold, for the summary.
    bool usesFirmware = false;
    std::span<const uint8_t> firmware;
    std::string firmwareName;
    uint32_t firmwareDataBytes = 0;
    // The USB HID backend; null: the system's HID library.
    HidBackend* hidBackend = nullptr;
    // Hears every frame written and chunk read; null: none.
    LinkTraceSink* trace = nullptr;
    // How many interrupts (Ctrl-C) stop the run.
    int interruptsToStop = 1;
};

// Hears what a device's run tells its user. Called on the run's own thread.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A line of the window's log, word for word; `event` and `command` name the update event
    // the line reports, when it reports one.
    virtual void OnLine(const std::string& line, bool failure, std::optional<UpdateEvent> event,
                        uint8_t command) = 0;
    // An error of the tool's own; `deviceState` says where an interrupt left the device.
    virtual void OnError(const std::string& text, std::string_view deviceState = {}) = 0;
    virtual void OnWarning(const std::string& text) = 0;
    // The program records sent so far, and the end of that count (before any other line).
    virtual void OnProgress(int32_t position, int32_t range) = 0;
    virtual void OnEndProgress() = 0;
    // After a successful run that programmed: the data written and how long it took.
    virtual void OnSummary(uint32_t bytes, double seconds) = 0;
    // No USB device with the IDs could be found; `chosen`: one was chosen (by path, serial
    // number or location) and it is not there.
    virtual void OnUsbNotFound(bool chosen) = 0;
};

// Where a run left its device: the records sent count only while programming.
struct DeviceLeft {
    DeviceState state = DeviceState::unchanged;
    int32_t recordsSent = 0;
    int32_t records = 0;
};

// One run of a command that talks to the device, over the update session the window uses: open
// the link, ask for the bootloader's version, then run the command's requests as the session's
// plan, telling the session's log lines. What is the run's own: the main loop that drains the
// engine's messages, the progress, a watchdog (so a message that never comes ends the run
// instead of hanging it), and the outcome.
class FlashSession : private UpdateObserver {
public:
    explicit FlashSession(RunObserver& observer) : m_observer(observer) {}
    // Stops the worker and closes the link.
    ~FlashSession();
    FlashSession(const FlashSession&) = delete;
    FlashSession& operator=(const FlashSession&) = delete;

    // `setup` must outlive the run.
    Outcome Run(const DeviceSetup& setup);

    // Where the engine and the removal monitor post; a test may post here as they would.
    MessageTarget& Target() { return m_queue; }

    // After Run: the USB device it opened first (empty on other links).
    const HidDeviceInfo& OpenedUsbDevice() const { return m_opened; }
    // Where the run has left the device so far.
    DeviceLeft Left() const;
    // "1.2" once the bootloader has answered, else empty.
    std::string BootloaderVersion() const {
        return m_session != nullptr ? m_session->BootloaderVersion() : std::string();
    }

private:
    using Clock = std::chrono::steady_clock;

    Outcome Connect();
    void MakeEngine();
    // After the first USB open: keeps the device it took.
    void FollowUsbDevice();
    Outcome ClassifyLinkFailure();
    // Enough interrupts have come to stop this run (DeviceSetup::interruptsToStop).
    bool Stopped() const;
    // Says where an interrupt left the device and what to run next.
    Outcome Interrupted();
    // The same line after a failure that came once the device was changed.
    void SayWhereFailureLeft(Outcome outcome);
    Outcome Loop();
    std::optional<Outcome> Handle(const PostedMessage& message);
    std::optional<Outcome> Tick();
    // Where the run goes after the session's event; `before` is the plan's step before it.
    std::optional<Outcome> OnEvent(const LoaderRequest* before);
    std::optional<Outcome> OnConnected();
    // After the plan moved: the outcome of its end, or the watch over its new request.
    std::optional<Outcome> FollowPlan(const LoaderRequest* before);
    std::optional<Outcome> OnStepStaged(const LoaderRequest& request);
    void OnLogLine(const std::string& line, bool failure) override;
    void OnUpdateEvent(UpdateEvent event) override;
    std::optional<Outcome> FinishRunApplication();
    void PollProgress(bool force);
    void ArmWatchdog(uint16_t tries, uint16_t timeoutMs);
    uint8_t CurrentCommand() const;
    void Shutdown();
    void ReportSummary();

    RunObserver& m_observer;
    const DeviceSetup* m_setup = nullptr;
    MessageQueue m_queue;
    // Last: destroyed first, so its worker is gone before the queue it posts to. Made once the
    // setup is known, whose firmware text its engine is given.
    std::unique_ptr<CUpdateSession> m_session;
    CLoaderEngine* m_engine = nullptr;

    // The USB device the first open took.
    HidDeviceInfo m_opened;
    // The event the session reported for what it was handed last.
    std::optional<UpdateEvent> m_event;
    Clock::time_point m_deadline;
    std::chrono::milliseconds m_watchdogBudget{0};
    Clock::time_point m_lastPoll;
    int32_t m_lastPosition = -1;
    Clock::time_point m_programStart;
    std::optional<Clock::duration> m_programTime;
    // What the run has done to the device so far, for the line an interrupt or a failure ends
    // it with.
    DeviceState m_device = DeviceState::unchanged;
    // The update event that the lines being written report.
    std::optional<UpdateEvent> m_lineEvent;
    uint8_t m_lineCommand = 0;
};

} // namespace ostrel::runner
