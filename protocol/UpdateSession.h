#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/LoaderEngine.h"
#include "protocol/UpdateSequence.h"

// What became of a request, as every front end sees it.
enum class UpdateEvent : uint8_t {
    connected,     // the first answer to the version request since the link opened
    version,       // a later answer to a version request
    erased,        // the erase was answered
    programmed,    // the last program frame was answered
    verified,      // the device's CRC of the range equals the tool's
    verify_failed, // it differs, or the range cannot vouch for every record
    no_response,   // a request of commands 1 to 4 used up its tries
    superseded,    // a request was ended by another staged over it
};

// The event's name in scripts' terms ("connected", "verify_failed", ...).
std::string_view NameOf(UpdateEvent event);
// The step a request of this command is, in scripts' terms and as ostrel-flash's commands are
// named: "version", "erase", "program", "verify", "run"; empty for any other code.
std::string_view StepNameOf(uint8_t command);

// Hears what a session reports. Called on the thread that hands the session the engine's
// messages (the window thread, the command line's main loop).
class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    // One line of the log, word for word; `failure` marks a line that reports a failure.
    virtual void OnLogLine(const std::string& line, bool failure) = 0;
    // An event, told before the lines that go with it.
    virtual void OnUpdateEvent(UpdateEvent /*event*/) {}
};

// The one update flow below every front end: it owns the engine, keeps whether the bootloader
// has answered, turns the engine's messages into events and the log's lines (the no-response
// filter and the verify judgment included), and runs a plan of requests, each staged on the
// answer to the one before. A front end opens the link through Engine(), hands every engine
// message to OnEngineMessage and turns the events into its own output.
class CUpdateSession {
public:
    explicit CUpdateSession(UpdateObserver& observer, const EngineServices& services = {})
        : m_engine(services), m_observer(observer) {}
    CUpdateSession(const CUpdateSession&) = delete;
    CUpdateSession& operator=(const CUpdateSession&) = delete;

    CLoaderEngine& Engine() { return m_engine; }
    const CLoaderEngine& Engine() const { return m_engine; }
    bool Connected() const { return m_connected; }

    // On an open link: starts the worker, stages the version request and logs the invitation
    // to reset the device. False, with nothing staged, when no worker could be started.
    bool StartConnect(MessageTarget* target, const LoaderRequest& version);
    // Forgets the connection (the front end stops the worker and closes the link).
    void EndConnect() { m_connected = false; }

    // Load Hex File: reads the firmware text into the engine's image and logs whether it
    // could. True when it could.
    bool LoadFirmware();

    // Stages one request outside any plan; false when nothing could be staged.
    bool Stage(const LoaderRequest& request);
    // Runs `plan` (which must outlive it): stages its first request; each expected answer
    // stages the next. False when the first could not be staged.
    bool BeginPlan(std::span<const LoaderRequest> plan);
    // Stops following the plan; a later answer stages nothing.
    void EndPlan() { m_plan = {}; }
    // The plan's request that is outstanding; null when no plan runs or it has ended.
    const LoaderRequest* PlanStep() const;
    bool PlanDone() const { return m_plan.data() != nullptr && m_step >= m_plan.size(); }

    // An answer (its command code and at least two data bytes) or a failure of the engine:
    // reports it and returns its event; nothing for a message that tells nothing (a no-response
    // for another command, a message of another kind). An event that answers the plan's step
    // stages the next step before it returns; LastAdvanceStaged then says whether that worked.
    std::optional<UpdateEvent> OnResponse(uint8_t command, const uint8_t* data);
    std::optional<UpdateEvent> OnNoResponse(uint8_t command);
    std::optional<UpdateEvent> OnEngineMessage(const PostedMessage& message);
    // Whether the last advance of the plan (or its start) staged its request.
    bool LastAdvanceStaged() const { return m_advanceStaged; }
    // The command of the request that the last event reports on.
    uint8_t EventCommand() const { return m_eventCommand; }

    // The bootloader's version as its last answer gave it ("1.2"); empty before any answer.
    const std::string& BootloaderVersion() const { return m_bootloaderVersion; }

    // Whether a device-change message reports the removal of the open USB device.
    bool IsRemovalOfOpenDevice(const PostedMessage& message) const;

private:
    void Report(UpdateEvent event, uint8_t command, std::initializer_list<std::string> lines,
                bool failure);
    void AdvanceOn(uint8_t command);

    CLoaderEngine m_engine;
    UpdateObserver& m_observer;
    bool m_connected = false;
    std::span<const LoaderRequest> m_plan;
    std::size_t m_step = 0;
    bool m_advanceStaged = true;
    uint8_t m_eventCommand = 0;
    std::string m_bootloaderVersion;
};
