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
    // The bootloader's version as the device gave it ("1.2"); empty if it never answered.
    std::string BootloaderVersion() const {
        return m_session != nullptr ? m_session->BootloaderVersion() : std::string();
    }

private:
    using Clock = std::chrono::steady_clock;

    Outcome Connect();
    void MakeEngine();
    bool OpenLinkOnce();
    // After the first USB open: warns when the options allow several devices, and decides
    // how a reset device is looked for again.
    void FollowUsbDevice();
    // On an open link: starts the worker, stages the version request, invites the user to reset
    // the device and arms the watchdog. An outcome only when the worker cannot start.
    std::optional<Outcome> AskForVersion();
    Outcome ClassifyLinkFailure();
    // Enough interrupts have come to stop this run (Options::interruptsToStop).
    bool Stopped() const;
    // Says where an interrupt left the device and what to run next.
    Outcome Interrupted();
    std::optional<Outcome> Reconnect();
    Outcome Loop();
    std::optional<Outcome> Handle(const PostedMessage& message);
    std::optional<Outcome> OnEngineMessage(const PostedMessage& message);
    std::optional<Outcome> OnConnected();
    // After the plan moved: the outcome of its end, or the watch over its new request.
    std::optional<Outcome> FollowPlan(const LoaderRequest* before);
    std::optional<Outcome> OnStepStaged(const LoaderRequest& request);
    void OnLogLine(const std::string& line, bool failure) override;
    void OnUpdateEvent(UpdateEvent event) override;
    std::optional<Outcome> FinishRunApplication();
    std::optional<Outcome> OnDeviceChange(const PostedMessage& message);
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

    int32_t m_linkType = LINK_USB_HID;
    // Which USB device the link may open: the options' choice, and once a device was opened,
    // what finds that device again after it re-enumerates.
    HidDeviceChoice m_usbChoice;
    HidDeviceChoice m_reconnectChoice;
    HidDeviceInfo m_opened;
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
    bool m_holdMessages = false;
    std::string m_heldMessage;
};

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter);

} // namespace ostrel::cli
