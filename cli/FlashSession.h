#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/FirmwareSource.h"
#include "cli/LinkTrace.h"
#include "cli/MessageQueue.h"
#include "protocol/LoaderEngine.h"

namespace ostrel::cli {

class Reporter;

// One run of a command that talks to the device, the way the window runs it: open the link,
// start the worker, ask for the bootloader's version, then stage the command's requests one
// after the other, each on the response to the one before, writing the window's log lines as
// the responses come. The main loop drains the engine's messages, follows the progress and
// keeps a watchdog, so a message that never comes ends the run instead of hanging it.
class FlashSession {
public:
    FlashSession(const CommandSpec& spec, const Options& options, Reporter& reporter);
    // Stops the worker (a fixed second, the engine's contract) and closes the link.
    ~FlashSession();
    FlashSession(const FlashSession&) = delete;
    FlashSession& operator=(const FlashSession&) = delete;

    Outcome Run();

    // Where the engine and the removal monitor post; a test may post here as they would.
    MessageTarget& Target() { return m_queue; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t CONNECTING = static_cast<std::size_t>(-1);

    Outcome Connect();
    void MakeEngine();
    bool OpenLinkOnce();
    // On an open link: starts the worker, stages the version request, invites the user to reset
    // the device and arms the watchdog. An outcome only when the worker cannot start.
    std::optional<Outcome> AskForVersion();
    Outcome ClassifyLinkFailure();
    std::optional<Outcome> Reconnect();
    Outcome Loop();
    std::optional<Outcome> Handle(const PostedMessage& message);
    std::optional<Outcome> OnResponse(uint8_t command, const PostedMessage& message);
    std::optional<Outcome> OnVersion(const PostedMessage& message);
    std::optional<Outcome> Advance();
    std::optional<Outcome> StageCurrent();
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
    // Made once the firmware text is read, which it is given.
    std::unique_ptr<CLoaderEngine> m_engine;

    int32_t m_linkType = LINK_USB_HID;
    bool m_connected = false;
    std::size_t m_step = CONNECTING;
    Clock::time_point m_deadline;
    std::chrono::milliseconds m_watchdogBudget{0};
    Clock::time_point m_lastPoll;
    int32_t m_lastPosition = -1;
    Clock::time_point m_programStart;
    std::optional<Clock::duration> m_programTime;
    bool m_holdMessages = false;
    std::string m_heldMessage;
};

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter);

} // namespace ostrel::cli
