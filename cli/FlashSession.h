#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/FirmwareSource.h"
#include "cli/LinkTrace.h"
#include "cli/Reporter.h"
#include "platform/MessageQueue.h"
#include "protocol/LoaderEngine.h"
#include "protocol/UpdateSession.h"

namespace ostrel::cli {

class Reporter;

// One run of a command that talks to the device, over the update session the window uses: open
// the link, ask for the bootloader's version, then run the command's requests as the session's
// plan, writing the session's log lines. What is the command line's own: the main loop that
// drains the engine's messages, the progress bar, a watchdog (so a message that never comes
// ends the run instead of hanging it), looking for a reset device again, and the exit outcome.
class FlashSession : private UpdateObserver {
public:
    FlashSession(const CommandSpec& spec, const Options& options, Reporter& reporter);
    // Stops the worker (a fixed second, the engine's contract) and closes the link.
    ~FlashSession();
    FlashSession(const FlashSession&) = delete;
    FlashSession& operator=(const FlashSession&) = delete;

    Outcome Run();

    // Where the engine and the removal monitor post; a test may post here as they would.
    MessageTarget& Target() { return m_queue; }

    // After Run: the firmware text the run read and checked (empty for a command that sends
    // none), and the USB device it opened first (empty on other links).
    const FirmwareText& Firmware() const { return m_firmware; }
    const HidDeviceInfo& OpenedUsbDevice() const { return m_opened; }

private:
    using Clock = std::chrono::steady_clock;

    Outcome Connect();
    void MakeEngine();
    // After the first USB open: warns when the options allow several devices.
    void FollowUsbDevice();
    Outcome ClassifyLinkFailure();
    // Enough interrupts have come to stop this run (Options::interruptsToStop).
    bool Stopped() const;
    // Says where an interrupt left the device and what to run next.
    Outcome Interrupted();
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

    const CommandSpec& m_spec;
    const Options& m_options;
    Reporter& m_reporter;
    MessageQueue m_queue;
    std::unique_ptr<LinkTracer> m_tracer;
    FirmwareText m_firmware;
    // Last: destroyed first, so its worker is gone before the queue, tracer and text it uses.
    // Made once the firmware text is read, which its engine is given.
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
    // What the run has done to the device so far, for the line an interrupt ends it with (in
    // the order of the table in Interrupted).
    enum class DeviceState { unchanged, erasing, erased, programming, programmed, verified };
    DeviceState m_device = DeviceState::unchanged;
    // The step and outcome that the lines being written report, for their JSON.
    Json m_eventFields = Json::object();
};

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter);

} // namespace ostrel::cli
